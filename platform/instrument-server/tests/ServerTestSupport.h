#pragma once
// Small helpers of the server's tests: a fixture with the server installed in a scratch folder,
// the error text a refused call left, and a bounded wait for a state the server's threads reach.

#include "InstrumentServer/InstrumentServer.h"

#include <atlbase.h>
#include <oleauto.h>
#include <win32testing.h>

#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <thread>
#include <utility>
#include <vector>

namespace ServerTestSupport {

// A test with a fresh server installed (its registry and folder the test's own), in the
// multithreaded apartment.
class InstalledServerFixture : public ::testing::Test {
protected:
    void SetUp() override
    {
        CoInitializeEx(nullptr, COINIT_MULTITHREADED);
        Qyr::InstrumentServer::Reset();
        Qyr::InstrumentServer::Install(m_folder / "Server");
    }
    void TearDown() override
    {
        Qyr::InstrumentServer::DrainEvents();
        Qyr::InstrumentServer::Uninstall();
        Qyr::InstrumentServer::Reset();
        CoUninitialize();
    }
    Win32Testing::ScopedRegistryRoot m_registry;
    Win32Testing::ScratchFolder m_folder;
};

// The error description of the last refused call on this thread ("" without one).
inline std::wstring ErrorText()
{
    ATL::CComPtr<IErrorInfo> info;
    if (GetErrorInfo(0, &info) != S_OK || !info)
        return L"";
    ATL::CComBSTR text;
    info->GetDescription(&text);
    return text ? std::wstring(text.m_str) : std::wstring();
}

// A text as bytes, for a failure message (characters above U+00FF come out truncated).
inline std::string Narrow(const std::wstring& text) { return std::string(text.begin(), text.end()); }

// Whether the last refused call on this thread said its value must be a finite number.
inline bool RefusedAsNotFinite()
{
    const std::wstring text = ErrorText(), refusal = L" must be a finite number.";
    return text.size() > refusal.size() && text.compare(text.size() - refusal.size(), refusal.size(), refusal) == 0;
}

// The first step of one of the column's tables ("Optics.Magnifications.LM", "Optics.CameraLengths.LM"):
// the smallest magnification or camera length, which the plug-in's simulator reads from the column
// to place its specimen grid.
inline double FirstStepOf(const char* table)
{
    const auto steps = std::get<std::vector<double>>(Qyr::InstrumentServer::Get(table));
    return steps.empty() ? 0.0 : steps.front();
}

// The grid's bars in a screen image (anything with width, height and At(x, y)): the dark runs along
// one line (a row, or a column) as [start, end) pixels, those that touch neither end of the line.
template <typename Image>
std::vector<std::pair<long, long>> DarkRuns(const Image& image, bool byRow, long line)
{
    std::vector<std::pair<long, long>> runs;
    const long length = byRow ? image.width : image.height;
    long start = -1;
    for (long i = 0; i <= length; ++i) {
        const bool dark = i < length && (byRow ? image.At(i, line) : image.At(line, i)) == 0;
        if (dark && start < 0)
            start = i;
        if (!dark && start >= 0) {
            if (start > 0 && i < length)
                runs.emplace_back(start, i);
            start = -1;
        }
    }
    return runs;
}

// The row (or column) with the fewest dark pixels: it lies between the bars that run along it.
template <typename Image>
long LineBetweenBars(const Image& image, bool byRow)
{
    long best = 0, fewest = -1;
    const long lines = byRow ? image.height : image.width;
    for (long line = 0; line < lines; ++line) {
        long dark = 0;
        for (long i = 0; i < (byRow ? image.width : image.height); ++i)
            dark += (byRow ? image.At(i, line) : image.At(line, i)) == 0;
        if (fewest < 0 || dark < fewest)
            fewest = dark, best = line;
    }
    return best;
}

// Until `ready()` holds, for up to 30 s of real time (a test on a stopped simulated clock waits for
// the server's threads to reach their sleeps).
template <typename Ready>
bool Eventually(Ready ready)
{
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (!ready() && std::chrono::steady_clock::now() < end)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    return ready();
}

} // namespace ServerTestSupport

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

#pragma once
// The plug-in's tests: a private registry, an installed simulated server and the log read back.

#include "Base/Instrument.h"
#include "Kelvo/ColumnMode.h"
#include "../../../platform/instrument-server/tests/ServerTestSupport.h"

#include <InstrumentServer/InstrumentServer.h>
#include <Keelson/Logging.h>
#include <Keelson/SimulatorConfiguration.h>
#include <objbase.h>
#include <win32testing.h>

#include <gtest/gtest.h>

#include <chrono>
#include <exception>
#include <fstream>
#include <functional>
#include <string>
#include <thread>
#include <vector>

namespace OrreryTest {

// The text of the exception `work` raises, or "(no exception)".
inline std::string TextOf(const std::function<void()>& work)
{
    try {
        work();
    } catch (const std::exception& error) {
        return error.what();
    }
    return "(no exception)";
}

inline std::vector<std::string> ReadLogMessages(const std::string& path)
{
    std::vector<std::string> messages;
    std::ifstream in(path, std::ios::binary);
    std::string line;
    while (std::getline(in, line)) {
        if (!line.empty() && line.back() == '\r')
            line.pop_back();
        std::size_t start = 0;
        int tabs = 0;
        while (tabs < 7 && (start = line.find('\t', start)) != std::string::npos) {
            ++start;
            ++tabs;
        }
        if (tabs == 7)
            messages.push_back(line.substr(start));
    }
    return messages;
}

// A scratch registry with the simulated server installed (unless told not to) and the log in a
// file of the scratch folder.
class ServerFixture : public ::testing::Test {
protected:
    explicit ServerFixture(bool install = true) : m_install(install) {}
    void SetUp() override
    {
        Qyr::InstrumentServer::Reset();
        if (m_install)
            Qyr::InstrumentServer::Install(m_folder / "Server");
        Qyr::Tem::Kelvo::Logging::ResetConfiguration();
        Qyr::Tem::Kelvo::Logging::SetLogFile(std::wstring(m_logFile.begin(), m_logFile.end()));
    }
    void TearDown() override
    {
        Qyr::InstrumentServer::DrainEvents();
        Qyr::InstrumentServer::Uninstall();
        Qyr::InstrumentServer::Reset();
        Qyr::Tem::Kelvo::Logging::ResetConfiguration();
    }
    std::vector<std::string> LogMessages() const { return ReadLogMessages(m_logFile); }
    std::size_t CountLog(const std::string& message) const
    {
        std::size_t n = 0;
        for (const auto& m : LogMessages())
            n += m == message;
        return n;
    }
    // The log messages that hold `part`.
    std::size_t CountLogContaining(const std::string& part) const
    {
        std::size_t n = 0;
        for (const auto& m : LogMessages())
            n += m.find(part) != std::string::npos;
        return n;
    }
    bool LogContains(const std::string& part) const { return CountLogContaining(part) > 0; }

    Win32Testing::ScopedRegistryRoot m_registry;
    Win32Testing::ScratchFolder m_folder;
    std::string m_logFile = m_folder / "orrery.log";
    bool m_install;
};

// Writes `text` to `file` and points the process's simulator configuration readers at it for the
// object's life; the file beside the test program is never written, since ctest runs the
// program's suites side by side from one folder.
class ScopedSimulatorConfiguration {
public:
    ScopedSimulatorConfiguration(const std::string& file, const std::string& text)
    {
        std::ofstream(file, std::ios::binary) << text;
        Qyr::Tem::Kelvo::Utilities::SimulatorConfigurationReader::SetDefaultFile(std::wstring(file.begin(), file.end()));
    }
    ~ScopedSimulatorConfiguration() { Qyr::Tem::Kelvo::Utilities::SimulatorConfigurationReader::SetDefaultFile(L""); }
    ScopedSimulatorConfiguration(const ScopedSimulatorConfiguration&) = delete;
    ScopedSimulatorConfiguration& operator=(const ScopedSimulatorConfiguration&) = delete;
};

// Until `ready()` holds, for up to 30 s of real time (the server tests' helper).
using ServerTestSupport::Eventually;

// Runs `work` on a new thread in a single-threaded apartment and waits for it.
template <typename F>
void OnStaThread(F&& work)
{
    std::thread thread([&] {
        CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED);
        work();
        CoUninitialize();
    });
    thread.join();
}


// A column mode made outside the plug-in (the facades refuse it): every operation a constant.
class ForeignColumnMode final : public Qyr::Tem::Kelvo::IColumnMode {
public:
    using ColumnOperatingMode = Qyr::Tem::Kelvo::ColumnOperatingMode;
    ColumnOperatingMode GetColumnOperatingMode() override { return ColumnOperatingMode::ZIV; }
    void SetColumnOperatingMode(ColumnOperatingMode) override {}
    Qyr::Tem::Kelvo::ProjectorMode GetProjectorMode() override { return {}; }
    void SetProjectorMode(Qyr::Tem::Kelvo::ProjectorMode) override {}
    Qyr::Tem::Kelvo::IlluminationMode GetIlluminationMode() override { return {}; }
    void SetIlluminationMode(Qyr::Tem::Kelvo::IlluminationMode) override {}
    Qyr::Tem::Kelvo::IlluminationProbeSubMode GetIlluminationProbeSubMode() override { return {}; }
    void SetIlluminationProbeSubMode(Qyr::Tem::Kelvo::IlluminationProbeSubMode) override {}
    Qyr::Tem::Kelvo::IlluminationFreeSubMode GetIlluminationFreeSubMode() override { return {}; }
    void SetIlluminationFreeSubMode(Qyr::Tem::Kelvo::IlluminationFreeSubMode) override {}
    Qyr::Tem::Kelvo::ProbeMode GetProbeMode() override { return {}; }
    void SetProbeMode(Qyr::Tem::Kelvo::ProbeMode) override {}
    Qyr::Tem::Kelvo::ObjectiveMode GetObjectiveMode() override { return {}; }
    void SetObjectiveMode(Qyr::Tem::Kelvo::ObjectiveMode) override {}
    Qyr::Tem::Kelvo::EftemMode GetEftemMode() override { return {}; }
    void SetEftemMode(Qyr::Tem::Kelvo::EftemMode) override {}
    Qyr::Tem::Kelvo::ZoomMode GetZoomMode() override { return {}; }
    void SetZoomMode(Qyr::Tem::Kelvo::ZoomMode) override {}
    Qyr::Tem::Kelvo::HolographyMode GetHolographyMode() override { return {}; }
    void SetHolographyMode(Qyr::Tem::Kelvo::HolographyMode) override {}
    Qyr::Tem::Kelvo::DarkFieldMode GetDarkFieldMode() override { return {}; }
    void SetDarkFieldMode(Qyr::Tem::Kelvo::DarkFieldMode) override {}
};

} // namespace OrreryTest

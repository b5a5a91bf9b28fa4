#pragma once
// What the camera acquisition tests share: COM, simulated time, the instrument test double with
// a log writer that records every line, cameras added to the double, and views of the call log.

#include "AlignmentTestSupport.h"

#include <GantryTesting/TestCameras.h>
#include <GantryTesting/TestInstrument.h>
#include <Keelson/Exceptions.h>
#include <MetadataWriting.h>
#include <Qyr/Prismo/Tasks/Basic/CameraAcquisition.h>
#include <Qyr/Prismo/Tasks/Basic/CameraAcquisitionSettings.h>
#include <Qyr/Prismo/Tasks/Basic/CameraAcquisitionSteps.h>
#include <QyrClock/Clock.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

namespace CameraAcquisitionTestSupport {

namespace Logging = Qyr::Prismo::Infra::Logging;
namespace Kelvo = Qyr::Tem::Kelvo;
namespace Testing = Qyr::Prismo::Testing;
using Qyr::Prismo::Tasks::Basic::Unmanaged::CameraAcquisitionSettings;

// COM for the life of the fixture, its instrument double included (the cameras' pipelines).
struct ComApartment {
    ComApartment() { ::CoInitializeEx(nullptr, COINIT_MULTITHREADED); }
    ~ComApartment() { ::CoUninitialize(); }
    ComApartment(const ComApartment&) = delete;
    ComApartment& operator=(const ComApartment&) = delete;
};

class CameraAcquisitionTest : public testing::Test {
protected:
    CameraAcquisitionTest()
    {
        previousWriter_ = Logging::GetLogWriter();
        Logging::SetLogWriter(log_);
    }
    ~CameraAcquisitionTest() override { Logging::SetLogWriter(previousWriter_); }

    Testing::TestInstrument& Instrument() { return factory_->Instrument(); }
    Testing::TestColumn& Column() { return Instrument().Column(); }

    // An inserted camera whose frames carry `metadata` (default: an empty record).
    Testing::TestCameraBase& AddCamera(const std::wstring& name, bool screen = false,
                                       const Qyr::Prismo::Unmanaged::ImageMetadata& metadata = {})
    {
        auto& camera = Instrument().Detectors().AddCamera(name, screen);
        camera.SetInserted(true);
        camera.SetFrameMetadata(GantryTestSupport::MetadataOf(metadata));
        return camera;
    }
    Kelvo::ICameraDetector& Detector(const std::wstring& name) { return Instrument().Detectors().Detector(name); }

    std::vector<std::string> Calls() { return Instrument().Calls().Calls(); }
    // The recorded calls that begin with one of the prefixes, in order.
    std::vector<std::string> CallsOf(const std::vector<std::string>& prefixes)
    {
        std::vector<std::string> kept;
        for (const auto& call : Calls())
            for (const auto& prefix : prefixes)
                if (call.rfind(prefix, 0) == 0) {
                    kept.push_back(call);
                    break;
                }
        return kept;
    }
    // Whether every frame was sent while the beam was unblanked (the last blanker call before it
    // unblanked; the beam starts blanked).
    bool EveryFrameUnblanked()
    {
        bool blanked = true;
        int frames = 0;
        for (const auto& call : Calls()) {
            if (call == "IColumn::BlankBeam")
                blanked = true;
            else if (call == "IColumn::UnBlankBeam")
                blanked = false;
            else if (call.rfind("frame ", 0) == 0) {
                ++frames;
                if (blanked)
                    return false;
            }
        }
        return frames > 0;
    }
    std::vector<std::string> Lines(Logging::Severity severity = Logging::Info) { return log_->Texts(severity); }
    bool Logged(const std::string& text, Logging::Severity severity = Logging::Info) { return log_->Has(text, severity); }
    // The lines under one source.
    std::vector<std::string> LinesOf(const std::wstring& source)
    {
        std::vector<std::string> lines;
        for (const auto& line : log_->Lines())
            if (line.source == source)
                lines.push_back(line.text);
        return lines;
    }
    bool LoggedStartingWith(const std::string& prefix)
    {
        const auto lines = Lines();
        return std::any_of(lines.begin(), lines.end(), [&](const std::string& line) { return line.rfind(prefix, 0) == 0; });
    }

    ComApartment com_;
    Qyr::Clock::ScopedSimulatedTime time_;
    std::shared_ptr<AlignmentTestSupport::RecordingLog> log_ = std::make_shared<AlignmentTestSupport::RecordingLog>();
    std::shared_ptr<Logging::ILogWriter> previousWriter_;
    Testing::ScopedTestFactory factory_;
};

} // namespace CameraAcquisitionTestSupport

#pragma once
// The objective focus: the ZIV focus with its calibration factor, and the STEM focus, which
// drives servers of three generations by asking for the newest revision first on every call.

#include "Core/CallPattern.h"
#include "Kelvo/Focus.h"
#include "Kelvo/LatencyLib/ITimeManager.h"

#include <Keelson/MtaComPtr.h>

#include <memory>

namespace Qyr::Tem::Kelvo::Base {

class TemFocusAlignments final : public ITemFocusAlignments {
public:
    explicit TemFocusAlignments(IUnknown* server) : m_server(server) {}
    double GetFocusCalibrationFactor() override;
    void SetFocusCalibrationFactor(double value) override;

private:
    MtaComPtr<IUnknown> m_server;
};

class TemFocus final : public ITemFocus {
public:
    // `latencyManager`: null takes the instrument's.
    explicit TemFocus(IUnknown* server, std::shared_ptr<LatencyLib::ITimeManager> latencyManager = nullptr);
    double GetFocus() override;
    void SetFocus(double value) override;
    double GetDefocus() override;
    void SetDefocus(double value) override;
    bool IsResetDefocusSupported() override;
    void ResetDefocus() override;
    std::shared_ptr<ITemFocusAlignments> GetAlignments() override;

private:
    MtaComPtr<IUnknown> m_server;
    std::shared_ptr<LatencyLib::ITimeManager> m_latencyManager;
    OnceCache<TemFocusAlignments> m_alignments;
};

class StemFocus final : public IStemFocus {
public:
    // `latencyManager`: null takes the instrument's.
    explicit StemFocus(IUnknown* server, std::shared_ptr<LatencyLib::ITimeManager> latencyManager = nullptr);
    double GetIntensityFocus() override;
    void SetIntensityFocus(double value) override;
    double GetIntensityDefocus() override;
    void SetIntensityDefocus(double value) override;
    double GetObjectiveFocus() override;
    void SetObjectiveFocus(double value) override;
    double GetObjectiveDefocus() override;
    void SetObjectiveDefocus(double value) override;
    bool IsResetIntensityDefocusSupported() override;
    void ResetIntensityDefocus() override;
    bool IsResetObjectiveDefocusSupported() override;
    void ResetObjectiveDefocus() override;

private:
    template <typename Pick>
    double Read(const char* operation, Pick pick);
    template <typename Pick>
    void Write(const char* operation, double value, Pick pick);
    void Reset(const char* operation, const char* notSupported, const char* record, bool intensity);

    MtaComPtr<IUnknown> m_server;
    std::shared_ptr<LatencyLib::ITimeManager> m_latencyManager;
};

} // namespace Qyr::Tem::Kelvo::Base

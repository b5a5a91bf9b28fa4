#pragma once
// The field-emission source's alignments: its state, extractor voltage, emission current and gun
// lens, the source wobbler, and the power, start and operate sequences with their time-outs.

#include "Core/CallPattern.h"
#include "Kelvo/Interfaces.h"

#include <Keelson/MtaComPtr.h>

#include <mutex>

namespace Qyr::Tem::Kelvo::Base {

class SourceWobbler final : public ISourceWobbler {
public:
    explicit SourceWobbler(IUnknown* server);
    void Start(double amplitude, double frequency) override;
    void Stop() override;
    SourceWobblerState GetState() override;
    double GetAmplitude() override;
    double GetFrequency() override;

private:
    MtaComPtr<IUnknown> m_server;
};

class FieldEmissionSourceAlignments final : public IFieldEmissionSourceAlignments {
public:
    // The server source, answering the source-alignments interface; the settling-time manager the
    // sequences record with (null: the instrument's).
    explicit FieldEmissionSourceAlignments(IUnknown* server, std::shared_ptr<LatencyLib::ITimeManager> latencyManager = nullptr);
    ~FieldEmissionSourceAlignments() override;

    FieldEmissionSourceAlignmentsState GetAlignmentsState() override;
    double GetExtractorVoltage() override;
    void SetExtractorVoltageAsync(double value) override;
    void WaitForExtractorVoltage() override;
    double GetEmissionCurrent() override;
    ISourceWobbler& GetSourceWobbler() override;
    void PowerUp() override;
    void ColdStart() override;
    void ColdStartAsync() override;
    void WarmStart() override;
    void WarmStartAsync() override;
    void Operate() override;
    void PowerDown() override;
    double GetGunlensSetting() override;
    void SetGunlensSetting(double setting) override;
    bool IsGunlensSettingSupported() override;

private:
    // Steps 1-3 of the starts: nothing when started; the command sent and recorded.
    bool SendStart(const char* operation, bool cold);
    void Record(const char* operation);

    MtaComPtr<IUnknown> m_server;
    OnceCache<SourceWobbler> m_wobbler;
    std::shared_ptr<LatencyLib::ITimeManager> m_latencyManager;
    // The extractor-voltage request, handed between worker threads under the lock.
    std::mutex m_requestMutex;
    bool m_voltageRequested = false;
    double m_requestedVoltage = 0;
};

} // namespace Qyr::Tem::Kelvo::Base

#pragma once
// The FEG register store: the gun's register sets, kept by the FEG register component, listed,
// added, updated, deleted, saved, loaded and applied. The component's commands complete through
// events; each waits in a SynchroniousCall. Commands of one store are serialised.

#include "Core/CallPattern.h"
#include "Kelvo/Interfaces.h"

#include <Keelson/MtaComPtr.h>

#include <mutex>

namespace FegRegisters {
struct IFegRegs;
}

namespace Qyr::Tem::Kelvo::Base {

class FegRegisters final : public IFegRegisters {
public:
    explicit FegRegisters(IInstrument* instrument);
    ~FegRegisters() override;

    void SetRegisterFromFile(const std::string& filePath, const std::string& registerName,
                             const FegRegisterSelection& selection) override;
    void SaveRegisterToFile(const std::string& filePath, const std::string& registerName) override;
    void OpenFile(const std::string& filePath) override;
    std::int32_t GetNumberOfRegisters() override;
    std::vector<std::string> GetRegisterList() override;
    void DeleteRegister(const std::string& registerName) override;

    void AddRegister(const std::string& registerName);
    void UpdateRegister(const std::string& registerName);
    void SetRegister(const std::string& registerName, const FegRegisterSelection& selection);
    void SaveFile(const std::string& filePath);
    bool IsRegisterHighTensionTheCurrentHighTension(const std::string& registerName);
    void WaitForFegRegisterConnectionToServer();
    void CheckPreconditions();
    bool IsRegisterInList(const std::string& registerName);

    const std::int32_t setRegisterEventId = 2;
    const std::int32_t updateRegisterEventId = 3;
    const std::int32_t addRegisterEventId = 4;
    const std::int32_t selectionEventId = 6;
    const std::int32_t openFileEventId = 7;
    const std::int32_t saveFileEventId = 8;
    const std::int32_t connectPollCount = 100;
    const std::int32_t connectPollIntervalMs = 100;

private:
    // An awaited command: UsageFlag scope, a SynchroniousCall for `eventId`, `send` with the component.
    void AwaitedCommand(std::int32_t eventId, const std::function<void(::FegRegisters::IFegRegs*)>& send);

    MtaComPtr<::FegRegisters::IFegRegs> m_component;
    IInstrument& m_instrument;
    // Held across each command body and its waits (inside the work item, never across a hop).
    std::recursive_mutex m_commandMutex;
};

// Decodes a selection VARIANT: an array of VARIANTs holding elements 0 to 11, each converted to a
// boolean; anything else is CAtlException E_INVALIDARG.
FegRegisterSelection DecodeFegSelection(const VARIANT& selection);
// The names of a register-list VARIANT (array of VARIANT strings; null strings are empty names).
std::vector<std::string> DecodeFegRegisterList(const VARIANT& list);

} // namespace Qyr::Tem::Kelvo::Base

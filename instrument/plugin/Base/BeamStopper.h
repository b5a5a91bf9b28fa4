#pragma once
// The beam stopper: its state, availability and the three movements in plain, begin and wait forms.

#include "Kelvo/ColumnDevices.h"

#include <Keelson/MtaComPtr.h>

namespace Qyr::Tem::Kelvo::Base {

class BeamStopper final : public IBeamStopper {
public:
    explicit BeamStopper(IUnknown* server);
    BeamStopperState GetState() override;
    bool IsAvailable() override;
    void Insert() override;
    void InsertHalfway() override;
    void Retract() override;
    void BeginInsertion() override;
    void BeginHalfwayInsertion() override;
    void BeginRetraction() override;
    void WaitInsertion() override;
    void WaitHalfwayInsertion() override;
    void WaitRetraction() override;

private:
    template <typename Method>
    void Move(const wchar_t* name, Method method);

    MtaComPtr<IUnknown> m_server;
};

} // namespace Qyr::Tem::Kelvo::Base

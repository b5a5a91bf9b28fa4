#pragma once
// The column's aperture-mechanism collection, its mechanisms and their event sink.

#include "Base/Apertures.h"
#include "Core/CallPattern.h"
#include "Core/ComEventSink.h"
#include "Kelvo/Apertures.h"

#include <ComEvents/CComObjectEx.h>
#include <Keelson/MtaComPtr.h>
#include <RaskApertureMechanismLib/RaskApertureMechanismLib.h>
#include <boost/signals2/signal.hpp>

#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

namespace Qyr::Tem::Kelvo::Base {

// The mechanism's sink of IApertureMechanismEvents. A callback that throws a std::exception gives
// one error line "Error occured in <event> . Details: <text>" under "ApertureMechanismComEventHandler";
// the server always receives S_OK. Callbacks are emptied under the sink's lock before the
// mechanism goes, so none reaches a mechanism that is gone.
class ApertureMechanismComEventHandler
    : public ComEventHandler<Qyr::Tem::Rask4::Com::RaskApertureMechanismLib::IApertureMechanismEvents, void(std::int32_t), void(),
                             void(std::int16_t), void()> {
public:
    HRESULT StateChanged(Qyr::Tem::Rask4::Com::RaskApertureMechanismLib::enApertureMechanismState state) override;
    HRESULT SelectedApertureChanged() override;
    HRESULT RestrictionsChanged(std::int16_t restrictions) override;
    HRESULT DataUpdated() override;
};

class ApertureMechanism final : public IApertureMechanism {
public:
    explicit ApertureMechanism(IUnknown* server);
    ~ApertureMechanism() override;
    void Enable() override;
    void Disable() override;
    std::shared_ptr<IAperture> GetSelectedAperture() override;
    void SelectAperture(IAperture& aperture) override;
    IApertureCollection& GetApertures() override;
    void Retract() override;
    void Insert() override;
    bool IsRetractable() override;
    bool IsBlocked() override;
    EApertureMechanism GetId() override;
    std::wstring GetName() override;
    ApertureMechanismType GetType() override;
    ApertureMechanismState GetState() override;
    Subscription SubscribeStateChanged(std::function<void(ApertureMechanismState)> callback) override;

private:
    void OnStateChanged(std::int32_t value);
    void Unadvise();

    MtaComPtr<IUnknown> m_server;
    OnceCache<ApertureCollection> m_apertures;
    ATL::CComPtr<IUnknown> m_sinkReference;
    Qyr::CComObjectEx<ApertureMechanismComEventHandler>* m_sink = nullptr;
    boost::signals2::signal<void(ApertureMechanismState)> m_stateChanged;
};

class ApertureMechanismCollection final : public IApertureMechanismCollection {
public:
    // Builds one mechanism per server mechanism (a snapshot); any mechanism failing fails it.
    explicit ApertureMechanismCollection(IUnknown* server);
    iterator begin() const override;
    iterator end() const override;
    IApertureMechanism& operator[](std::size_t index) const override;
    std::size_t Count() const override;

private:
    std::vector<std::shared_ptr<ApertureMechanism>> m_mechanisms;
};

} // namespace Qyr::Tem::Kelvo::Base

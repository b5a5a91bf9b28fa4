#pragma once
// The column facade: its source and the server column's state event (the beam blanked or not).

#include "Base/ApertureMechanisms.h"
#include "Base/Source.h"
#include "Core/CallPattern.h"
#include "Kelvo/Interfaces.h"

#include <ComEvents/CComObjectEx.h>
#include <Keelson/MtaComPtr.h>
#include <RaskOpticsLib/RaskOpticsLib.h>
#include <atlcom.h>
#include <boost/signals2/signal.hpp>

#include <cstdint>
#include <functional>
#include <mutex>

namespace Qyr::Tem::Kelvo::Base {

// The column's sink of the server's IColumn2Events. Each event calls its callback when one is
// set; the callbacks are set before the sink is advised and emptied under the sink's lock before
// the column goes, so an event in progress finishes and none reaches a column that is gone.
class ColumnComEventHandler : public ATL::CComObjectRootEx<ATL::CComMultiThreadModel>,
                              public Qyr::Tem::Rask4::Com::RaskOpticsLib::IColumn2Events {
public:
    BEGIN_COM_MAP(ColumnComEventHandler)
        COM_INTERFACE_ENTRY(Qyr::Tem::Rask4::Com::RaskOpticsLib::IColumn2Events)
    END_COM_MAP()

    HRESULT Event1(std::intptr_t value) override;
    HRESULT Event2(double value) override;
    HRESULT Event3(std::int32_t first, std::int32_t second) override;
    HRESULT ColumnStateChanged(VARIANT_BOOL value) override;
    HRESULT Event5(std::int16_t value) override;

    void SetColumnStateCallback(std::function<void(short)> callback);
    // Empties every callback; waits for a delivery in progress.
    void ClearCallbacks();

    // Advises the sink on the control object's connection point for IColumn2Events.
    void Advise(IUnknown* source);
    // Unadvises; an HResultException of the connection point is swallowed; the cookie is 0 after.
    void Unadvise(IUnknown* source);
    DWORD Cookie() const { return m_cookie; }

private:
    std::recursive_mutex m_callbackMutex;
    std::function<void(std::intptr_t)> m_callback1;
    std::function<void(double)> m_callback2;
    std::function<void(std::int32_t, std::int32_t)> m_callback3;
    std::function<void(short)> m_callback4;
    std::function<void(std::int16_t)> m_callback5;
    DWORD m_cookie = 0;
};

class Column final : public IColumn {
public:
    Column(IUnknown* server, IInstrument* instrument);
    ~Column() override;

    ISource& GetSource() override;
    IApertureMechanismCollection& GetApertureMechanismCollection() override;
    Subscription SubscribeColumnStateChanged(std::function<void(bool)> callback) override;

private:
    void OnColumnStateChanged(short value);

    MtaComPtr<IUnknown> m_server;
    IInstrument* m_instrument;
    OnceCache<Source> m_source;
    OnceCache<ApertureMechanismCollection> m_apertureMechanisms;
    std::shared_ptr<LatencyLib::ITimeManager> m_latencyManager;
    ATL::CComPtr<IUnknown> m_sinkReference;
    Qyr::CComObjectEx<ColumnComEventHandler>* m_sink = nullptr;
    boost::signals2::signal<void(bool)> m_stateChanged;
};

} // namespace Qyr::Tem::Kelvo::Base

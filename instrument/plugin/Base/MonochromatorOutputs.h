#pragma once
// The monochromator's five outputs and their change events. Each facade has its own sink, advised
// from construction to destruction: its callbacks are installed before the advise and emptied
// under the sink's lock before the facade goes, so no event reaches a facade that is gone, also
// when the server refuses the unadvise and goes on calling.

#include "Base/MonochromatorLib.h"
#include "Core/ComEventSink.h"
#include "Kelvo/Interfaces.h"

#include <Keelson/MtaComPtr.h>
#include <boost/signals2/signal.hpp>

namespace Qyr::Tem::Kelvo::Base {

class MonochromatorOutputsComEventHandler
    : public ComEventHandler<MonoLib::IMonochromatorOutputsEvents, void(double), void(double), void(double), void(double), void(double)> {
public:
    HRESULT CoilCurrentChanged(double value) override;
    HRESULT MainDeflectionChanged(double value) override;
    HRESULT DeflectionYChanged(double value) override;
    HRESULT StigmatorXChanged(double value) override;
    HRESULT StigmatorYChanged(double value) override;
};

class MonochromatorOutputs final : public IMonochromatorOutputs {
public:
    // An object without the outputs interface gives a facade without a sink, whose readings are
    // "Not Supported". A missing connection point fails the construction.
    explicit MonochromatorOutputs(IUnknown* server);
    ~MonochromatorOutputs() override;

    double GetCoilCurrent() override;
    double GetMainDeflection() override;
    double GetDeflectionY() override;
    double GetStigmatorX() override;
    double GetStigmatorY() override;
    Subscription SubscribeCoilCurrentChanged(std::function<void(double)> callback) override;
    Subscription SubscribeMainDeflectionChanged(std::function<void(double)> callback) override;
    Subscription SubscribeDeflectionYChanged(std::function<void(double)> callback) override;
    Subscription SubscribeStigmatorXChanged(std::function<void(double)> callback) override;
    Subscription SubscribeStigmatorYChanged(std::function<void(double)> callback) override;

private:
    MtaComPtr<IUnknown> m_server;
    ATL::CComPtr<IUnknown> m_sinkReference;
    Qyr::CComObjectEx<MonochromatorOutputsComEventHandler>* m_sink = nullptr;
    boost::signals2::signal<void(double)> m_coilCurrentChanged;
    boost::signals2::signal<void(double)> m_mainDeflectionChanged;
    boost::signals2::signal<void(double)> m_deflectionYChanged;
    boost::signals2::signal<void(double)> m_stigmatorXChanged;
    boost::signals2::signal<void(double)> m_stigmatorYChanged;
};

} // namespace Qyr::Tem::Kelvo::Base

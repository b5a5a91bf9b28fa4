// The monochromator's outputs facade and its event sink.
#include "Base/MonochromatorOutputs.h"
#include "Core/FacadeLog.h"

namespace Qyr::Tem::Kelvo::Base {

// ---- sink -----------------------------------------------------------------------------------

HRESULT MonochromatorOutputsComEventHandler::CoilCurrentChanged(double value)
{
    return Deliver<0>(L"Qyr::Tem::Kelvo::Base::MonochromatorOutputsComEventHandler::CoilCurrentChanged", value);
}
HRESULT MonochromatorOutputsComEventHandler::MainDeflectionChanged(double value)
{
    return Deliver<1>(L"Qyr::Tem::Kelvo::Base::MonochromatorOutputsComEventHandler::MainDeflectionChanged", value);
}
HRESULT MonochromatorOutputsComEventHandler::DeflectionYChanged(double value)
{
    return Deliver<2>(L"Qyr::Tem::Kelvo::Base::MonochromatorOutputsComEventHandler::DeflectionYChanged", value);
}
HRESULT MonochromatorOutputsComEventHandler::StigmatorXChanged(double value)
{
    return Deliver<3>(L"Qyr::Tem::Kelvo::Base::MonochromatorOutputsComEventHandler::StigmatorXChanged", value);
}
HRESULT MonochromatorOutputsComEventHandler::StigmatorYChanged(double value)
{
    return Deliver<4>(L"Qyr::Tem::Kelvo::Base::MonochromatorOutputsComEventHandler::StigmatorYChanged", value);
}

// ---- facade ---------------------------------------------------------------------------------

namespace OutputsDetail {
// The callback of one event: the value logged under the constructor's lambda, then the signal.
std::function<void(double)> Republish(const char* lambda, const char* parameter, boost::signals2::signal<void(double)>& signal)
{
    const std::string function = std::string("Qyr::Tem::Kelvo::Base::MonochromatorOutputs::{ctor}::") + lambda + "::operator ()";
    return [function, parameter, &signal](double value) {
        LogTypedParam(function, parameter, value);
        signal(value);
    };
}
} // namespace OutputsDetail

MonochromatorOutputs::MonochromatorOutputs(IUnknown* server) : m_server(server)
{
    if (!QueryAs<MonoLib::IMonochromatorOutputs>(server))
        return;
    auto sink = CreateComEventHandler<MonochromatorOutputsComEventHandler>();
    m_sinkReference = sink->GetUnknown();
    m_sink = sink;
    // Installed before the advise: no event is lost between the two.
    m_sink->SetCallback<0>(OutputsDetail::Republish("<lambda_1>", "coilCurrent", m_coilCurrentChanged));
    m_sink->SetCallback<1>(OutputsDetail::Republish("<lambda_2>", "mainDeflection", m_mainDeflectionChanged));
    m_sink->SetCallback<2>(OutputsDetail::Republish("<lambda_3>", "deflectionY", m_deflectionYChanged));
    m_sink->SetCallback<3>(OutputsDetail::Republish("<lambda_4>", "stigmatorX", m_stigmatorXChanged));
    m_sink->SetCallback<4>(OutputsDetail::Republish("<lambda_5>", "stigmatorY", m_stigmatorYChanged));
    try {
        m_sink->Advise(server);
    } catch (...) {
        m_sink->ClearCallbacks();
        throw;
    }
}

MonochromatorOutputs::~MonochromatorOutputs()
{
    const wchar_t* const name = L"Qyr::Tem::Kelvo::Base::MonochromatorOutputs::~MonochromatorOutputs";
    if (m_sink)
        m_sink->ClearCallbacks();   // from here on no event reaches this facade
    try {
        ScopedLog log(name);
        if (m_sink)
            MultiThreadedApartment::GetInstance()->Invoke([this] {
                if (QueryAs<MonoLib::IMonochromatorOutputs>(m_server.Get()))
                    m_sink->Unadvise(m_server.Get());
            });
    } catch (...) {
        HandleException(name, false);
    }
}

#define QYR_OUTPUT_READ(Operation)                                                                         \
    double MonochromatorOutputs::Operation()                                                               \
    {                                                                                                      \
        return RunFacade(L"Qyr::Tem::Kelvo::Base::MonochromatorOutputs::" #Operation, [this] {            \
            return ReadServerDouble<MonoLib::IMonochromatorOutputs>(m_server.Get(), &MonoLib::IMonochromatorOutputs::Operation); \
        });                                                                                                \
    }
QYR_OUTPUT_READ(GetCoilCurrent)
QYR_OUTPUT_READ(GetMainDeflection)
QYR_OUTPUT_READ(GetDeflectionY)
QYR_OUTPUT_READ(GetStigmatorX)
QYR_OUTPUT_READ(GetStigmatorY)
#undef QYR_OUTPUT_READ

Subscription MonochromatorOutputs::SubscribeCoilCurrentChanged(std::function<void(double)> callback)
{
    return Subscription(m_coilCurrentChanged.connect(std::move(callback)));
}
Subscription MonochromatorOutputs::SubscribeMainDeflectionChanged(std::function<void(double)> callback)
{
    return Subscription(m_mainDeflectionChanged.connect(std::move(callback)));
}
Subscription MonochromatorOutputs::SubscribeDeflectionYChanged(std::function<void(double)> callback)
{
    return Subscription(m_deflectionYChanged.connect(std::move(callback)));
}
Subscription MonochromatorOutputs::SubscribeStigmatorXChanged(std::function<void(double)> callback)
{
    return Subscription(m_stigmatorXChanged.connect(std::move(callback)));
}
Subscription MonochromatorOutputs::SubscribeStigmatorYChanged(std::function<void(double)> callback)
{
    return Subscription(m_stigmatorYChanged.connect(std::move(callback)));
}

} // namespace Qyr::Tem::Kelvo::Base

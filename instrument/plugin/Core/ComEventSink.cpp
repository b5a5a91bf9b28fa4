// Finding the connection point of a typed event sink.
#include "Core/ComEventSink.h"

namespace Qyr::Tem::Kelvo {

ATL::CComPtr<IConnectionPointContainer> QueryConnectionPointContainer(IUnknown* object)
{
    ATL::CComPtr<IConnectionPointContainer> container;
    if (!object)
        return container;
    Qyr::ThrowIfFailed(object->QueryInterface(__uuidof(IConnectionPointContainer), reinterpret_cast<void**>(&container)));
    return container;
}

ATL::CComPtr<IConnectionPoint> FindEventConnectionPoint(IUnknown* source, const IID& events)
{
    auto container = QueryConnectionPointContainer(source);
    if (!container)
        throw std::invalid_argument("Event interface not supported");
    ATL::CComPtr<IConnectionPoint> point;
    const HRESULT hr = container->FindConnectionPoint(events, &point);
    // A container that does not know the interface answers CONNECT_E_NOCONNECTION without a point.
    if (!point && (SUCCEEDED(hr) || hr == CONNECT_E_NOCONNECTION))
        throw std::invalid_argument("Event interface not supported");
    Qyr::ThrowIfFailed(hr);
    if (!point)
        throw std::invalid_argument("Event interface not supported");
    return point;
}

} // namespace Qyr::Tem::Kelvo

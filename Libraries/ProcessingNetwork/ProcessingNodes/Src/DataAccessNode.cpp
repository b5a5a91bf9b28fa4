/*
 * Wraps a COM data access filter as a pipeline node with one input, and turns the filter's events
 * into typed calls on registered observers. The node creates the filter, advises an events object
 * on it and registers the filter's input as its sink. When the filter fires, Invoke finds the
 * event's parameter count in the type information, puts the arguments into declaration order,
 * converts them and then calls the observers under a lock. Observers are registered through the
 * node, which passes them on to the events object. Failures inside an event go back to the filter
 * as an HRESULT, while failures of the node's own calls are thrown.
 */
#include "DataAccessNode.h"

#include "CheckedCoCreateInstance.h"
#include "ExperimentGlobals.h"
#include "Pipeline/ComValueConversions.h"
#include "Pipeline/DataAccessEventsSink.h"
#include "Pipeline/PipelineEnds.h"

#include "ComErrors/HResultException.h"
#include "ComEvents/CComObjectEx.h"
#include "ComEvents/ConnectionPointConnection.h"
#include "MetadataCom/MetadataConversion.h"
#include "MetadataLib/ComTypes.h"

#include <oleauto.h>

#include <functional>
#include <optional>

namespace Qyr::Imaging::Pipeline {

IDataAccessObserver::~IDataAccessObserver() = default;
DataAccessObserver::~DataAccessObserver() = default;

namespace DataAccessDetail {

// The arguments of one event in declaration order: named ones at their position, positional
// ones from the back of the array.
class EventArguments {
public:
    // Empty when the arguments do not fit `count` parameters.
    static std::optional<EventArguments> Arrange(const DISPPARAMS& params, UINT count)
    {
        if (params.cArgs != count || params.cNamedArgs > params.cArgs)
            return std::nullopt;
        EventArguments arranged;
        arranged.m_args.assign(count, nullptr);
        // Named arguments come first in rgvarg, each with its position in rgdispidNamedArgs. A
        // missing name array gives position -1 and is refused like any other position out of
        // range.
        for (UINT i = 0; i < params.cNamedArgs; ++i) {
            const DISPID position = params.rgdispidNamedArgs ? params.rgdispidNamedArgs[i] : -1;
            if (position < 0 || position > 7 || static_cast<UINT>(position) >= count)
                return std::nullopt;
            arranged.m_args[position] = &params.rgvarg[i];
        }
        // Positional arguments are stored last to first, so the free places are filled from the
        // end. With 3 parameters and rgvarg[0] named for position 0, rgvarg[1] goes to position 2
        // and rgvarg[2] to position 1.
        UINT next = count;
        for (UINT i = params.cNamedArgs; i < params.cArgs; ++i) {
            while (next > 0 && arranged.m_args[next - 1])
                --next;
            if (next == 0)
                return std::nullopt;
            arranged.m_args[--next] = &params.rgvarg[i];
        }
        return arranged;
    }

    LONG Long(UINT i) const { return Changed(i, VT_I4).lVal; }
    ULONG ULong(UINT i) const { return Changed(i, VT_UI4).ulVal; }
    bool Bool(UINT i) const { return Changed(i, VT_BOOL).boolVal != VARIANT_FALSE; }
    // Borrowed pointer without an added reference. A variant of another type gives null instead of
    // an error, so callers must be ready for null.
    IUnknown* Unknown(UINT i) const
    {
        const VARIANT& v = *m_args[i];
        if (v.vt == VT_UNKNOWN || v.vt == VT_DISPATCH)
            return v.punkVal;
        return nullptr;
    }
    rectangle<int> Rectangle(UINT i) const
    {
        ATL::CComQIPtr<QyrComTypesLib::IRectangleInt> value(Unknown(i));
        return Qyr::Oskel::Pipeline::FromComRectangleInt(value);
    }
    range<int> Range(UINT i) const
    {
        ATL::CComQIPtr<QyrComTypesLib::IRangeInt> value(Unknown(i));
        return Qyr::Oskel::Pipeline::FromComRangeInt(value);
    }

private:
    // Converts into a copy and leaves the sender's variant as it was. A failed conversion throws,
    // and Invoke turns that into its return value.
    ATL::CComVariant Changed(UINT i, VARTYPE type) const
    {
        ATL::CComVariant result;
        ThrowIfFailed(VariantChangeType(&result, m_args[i], 0, type), "event argument");
        return result;
    }

    std::vector<VARIANT*> m_args;
};

// The parameter count of the event method with this DISPID, from the type information; empty when
// the method is not described.
inline std::optional<UINT> ParameterCount(IDispatch* self, DISPID id)
{
    ATL::CComPtr<ITypeInfo> info;
    if (FAILED(self->GetTypeInfo(0, 0, &info)) || !info)
        return std::nullopt;
    TYPEATTR* attributes = nullptr;
    if (FAILED(info->GetTypeAttr(&attributes)) || !attributes)
        return std::nullopt;
    const UINT functions = attributes->cFuncs;
    info->ReleaseTypeAttr(attributes);
    for (UINT i = 0; i < functions; ++i) {
        FUNCDESC* description = nullptr;
        if (FAILED(info->GetFuncDesc(i, &description)) || !description)
            continue;
        const bool match = description->memid == id;
        const UINT count = static_cast<UINT>(description->cParams);
        info->ReleaseFuncDesc(description);
        if (match)
            return count;
    }
    return std::nullopt;
}

} // namespace DataAccessDetail

// Handles the event ids listed in the first switch and answers S_OK to others, as it does for
// events that are not described or have more than 8 parameters. Arguments that do not fit the
// described count give E_FAIL, even for events whose arguments are not read.
template <typename Observer>
HRESULT DataAccessEventsSink<Observer>::Invoke(DISPID id, REFIID, LCID, WORD, DISPPARAMS* params, VARIANT*, EXCEPINFO*,
                                                UINT*)
{
    using DataAccessDetail::EventArguments;
    switch (id) {
    case 0: case 1: case 2: case 3: case 6: case 7: case 8: case 9: case 10: case 11:
        break;
    default:
        return S_OK;
    }
    const std::optional<UINT> count = DataAccessDetail::ParameterCount(this, id);
    if (!count || *count > 8)
        return S_OK;
    if (!params)
        return E_POINTER;
    const std::optional<EventArguments> args = EventArguments::Arrange(*params, *count);
    if (!args)
        return E_FAIL;
    try {
        // Converted before the round, so a bad argument reaches no observer.
        std::function<void(Observer&)> call;
        switch (id) {
        case 0: call = [](Observer& o) { o.OnEvent0(); }; break;
        case 1: call = [](Observer& o) { o.OnEvent1(); }; break;
        case 2: call = [](Observer& o) { o.OnEvent2(); }; break;
        case 3: call = [](Observer& o) { o.OnEvent3(); }; break;
        case 6: {
            const long frame = args->Long(0);
            const rectangle<int> region = args->Rectangle(1);
            const bool a = args->Bool(2), b = args->Bool(3);
            call = [=](Observer& o) { o.OnImageDataChanged(frame, region, a, b); };
            break;
        }
        // The two events have the same argument layout and differ only in the observer method
        // called.
        case 7: case 10: {
            const std::int32_t frame = args->Long(0);
            const range<int> samples = args->Range(1);
            const bool a = args->Bool(2), b = args->Bool(3);
            if (id == 7)
                call = [=](Observer& o) { o.OnEvent7(frame, samples, a, b); };
            else
                call = [=](Observer& o) { o.OnEvent10(frame, samples, a, b); };
            break;
        }
        case 8: {
            // Passed on as a borrowed pointer that the event's sender keeps alive during the call;
            // an observer that wants it longer must add its own reference.
            IUnknown* metadata = args->Unknown(0);
            const std::int32_t frame = args->Long(1);
            // The filter sends no range with this event.
            const IUnknown* rangeObject = args->Unknown(2);
            // An absent range becomes a default one here, so the conversion is not run on a null
            // object.
            const range<int> samples = rangeObject ? args->Range(2) : range<int>{};
            const bool a = args->Bool(3), b = args->Bool(4);
            call = [=](Observer& o) { o.OnEvent8(metadata, frame, samples, a, b); };
            break;
        }
        case 9: {
            const std::uint32_t n = args->ULong(0);
            const bool complete = args->Bool(1);
            call = [=](Observer& o) { o.OnEvent9(n, complete); };
            break;
        }
        case 11: {
            const std::int32_t frame = args->Long(0);
            const rectangle<int> region = args->Rectangle(1);
            const bool a = args->Bool(2), b = args->Bool(3);
            call = [=](Observer& o) { o.OnEvent11(frame, region, a, b); };
            break;
        }
        }
        // Held for the whole round, so observers run with the lock taken and a slow one delays the
        // others. An observer that throws ends the round: those after it are not called, and the
        // filter gets a failure code.
        std::lock_guard lock(m_mutex);
        for (Observer* observer : m_observers)
            call(*observer);
        return S_OK;
    } catch (const HResultException& e) {
        return e.hresult;
    } catch (...) {
        return E_FAIL;
    }
}

// Invoke is defined in this source file, so its code must be instantiated here for the observer
// type in use; another observer type would need a line of its own.
template class DataAccessEventsSink<IDataAccessObserver>;

} // namespace Qyr::Imaging::Pipeline

namespace Qyr::Oskel::DataProcessing {

using EventsObject = Qyr::CComObjectEx<Qyr::Imaging::Pipeline::DataAccessEventsSink<Qyr::Imaging::Pipeline::IDataAccessObserver>>;

IDataAccessNode::~IDataAccessNode() = default;

// Keeps the events object and its connection to the filter together, for as long as the node
// lives.
struct DataAccessNode::Events {
    ATL::CComPtr<Conduvia::IDataAccessFilterEvents> events;
    Qyr::ConnectionPointConnection connection;
};

DataAccessNode::DataAccessNode() : Node(true, false)
{
    m_filter = CheckedCoCreateInstance<Conduvia::IDataAccessFilter>(Conduvia::CLSID_DataAccessFilter);
    m_events = std::make_unique<Events>();
    ATL::CComPtr<EventsObject> object = Qyr::CreateComObjectEx<EventsObject::_BaseClass>();
    ThrowIfFailed(object->QueryInterface(&m_events->events), "IDataAccessFilterEvents");
    // Connected before the filter's input is offered as a sink, so the events object is already
    // listening when data can first arrive through this node.
    m_events->connection = Qyr::ConnectionPointConnection::Advise(m_filter, __uuidof(Conduvia::IDataAccessFilterEvents),
                                                                  m_events->events, &Qyr::dbgout);
    ATL::CComPtr<Flumen::IPipelineInput> input;
    ThrowIfFailed(m_filter->get_Input(&input), "IDataAccessFilter::get_Input");
    // The input is registered under id 1, the id with which GetSink has to be asked for it.
    SetSink(1, std::make_shared<Pipeline::ImagingPipelineSink>(input));
}

// The node's references to the filter and the events object are dropped first, so the disconnect
// cannot go through these members and works with what the connection itself holds.
DataAccessNode::~DataAccessNode()
{
    m_filter.Release();
    m_events->events.Release();
    m_events->connection.Disconnect();
}

std::shared_ptr<Pipeline::ISink> DataAccessNode::GetSink(std::size_t id)
{
    return GetInput(id);
}

std::shared_ptr<Pipeline::ISource> DataAccessNode::GetSource(std::size_t id)
{
    return GetOutput(id);
}

void DataAccessNode::AddObserver(Qyr::Imaging::Pipeline::IDataAccessObserver* observer)
{
    // Goes from the COM interface back to the implementing C++ object. This fits because the
    // constructor created the events object as exactly this sink type.
    coclass_cast<Qyr::Imaging::Pipeline::DataAccessEventsSink<Qyr::Imaging::Pipeline::IDataAccessObserver>>(m_events->events)
        ->AddObserver(observer);
}

void DataAccessNode::RemoveObserver(Qyr::Imaging::Pipeline::IDataAccessObserver* observer)
{
    coclass_cast<Qyr::Imaging::Pipeline::DataAccessEventsSink<Qyr::Imaging::Pipeline::IDataAccessObserver>>(m_events->events)
        ->RemoveObserver(observer);
}

Qyr::MetadataLib::Metadata DataAccessNode::GetMetadata()
{
    ATL::CComPtr<IUnknown> object;
    ThrowIfFailed(m_filter->get_Metadata(&object), "IDataAccessFilter::get_Metadata");
    // Before any frame brought metadata the filter has none: a default record.
    if (!object)
        return {};
    // Asks the object for the metadata interface; an object without it is reported as
    // E_NOINTERFACE rather than as missing metadata.
    ATL::CComQIPtr<::MetadataLib::IMetadata> metadata(object);
    if (!metadata)
        throw HResultException(E_NOINTERFACE, "IMetadata");
    return Qyr::MetadataLib::Com::Conversion::FromComMetadata(metadata);
}

void DataAccessNode::Flush()
{
    ThrowIfFailed(m_filter->Flush(), "IDataAccessFilter::Flush");
}

// Returns a borrowed pointer: a caller that keeps it beyond the life of the node must add a
// reference.
IUnknown* DataAccessNode::GetEventsObject() const
{
    return m_events->events;
}

} // namespace Qyr::Oskel::DataProcessing

/*
 * Provides the shared base of the nodes: two maps from id to port, a flag per direction that says
 * whether the node may have such ports, and an error signal. Concrete nodes register ports with
 * SetSink and SetSource and answer lookups through GetInput and GetOutput. Nothing here takes a
 * lock, so callers must keep table changes and lookups on different threads apart.
 */
#include "Node.h"

#include "ExperimentGlobals.h"

#include <boost/format.hpp>

#include <objbase.h>

namespace Qyr::Oskel::Pipeline {

ISource::~ISource() = default;
ISink::~ISink() = default;

} // namespace Qyr::Oskel::Pipeline

namespace Qyr::Oskel::DataProcessing {

namespace NodeDetail {

// The result is a snapshot: ports added or removed later do not change it.
template <typename Map>
std::vector<std::size_t> KeysOf(const Map& map)
{
    std::vector<std::size_t> keys;
    keys.reserve(map.size());
    for (const auto& entry : map)
        keys.push_back(entry.first);
    return keys;
}

} // namespace NodeDetail

NotFoundException::NotFoundException(const std::string& message) : std::invalid_argument(message) {}
NotFoundException::~NotFoundException() = default;

ISettings::~ISettings() = default;
INode::~INode() = default;
IInternalNode::~IInternalNode() = default;

Node::Node(bool hasSinks, bool hasSources)
    : m_hasSinks(hasSinks), m_hasSources(hasSources), m_errorSignal(std::make_shared<Signal>())
{
}

// Removes ports one at a time in ascending id order, sinks before sources. The signal goes last,
// so it still exists while ports are being destroyed. A port that someone else shares lives on.
Node::~Node()
{
    while (!m_sinks.empty())
        m_sinks.erase(m_sinks.begin());
    while (!m_sources.empty())
        m_sources.erase(m_sources.begin());
    m_errorSignal.reset();
}

std::vector<std::size_t> Node::GetSinkIds()
{
    return NodeDetail::KeysOf(m_sinks);
}

std::vector<std::size_t> Node::GetSourceIds()
{
    return NodeDetail::KeysOf(m_sources);
}

void Node::SetSettings(const ISettings&)
{
    throw NotFoundException("Node has no settings");
}

const ISettings& Node::GetSettings() const
{
    throw NotFoundException("Node has no settings");
}

void Node::Wait() {}

fastsignals::connection Node::ConnectErrorSignal(ErrorCallback callback)
{
    return m_errorSignal->connect(std::move(callback));
}

std::shared_ptr<Pipeline::ISink> Node::GetInput(std::size_t id)
{
    if (!m_hasSinks)
        throw NotFoundException("Node has no inputs.");
    // The index operator inserts an empty pointer for an unknown id: asking for 5 when only 1 is
    // set returns null, and GetSinkIds then reports 1 and 5.
    return m_sinks[id];
}

std::shared_ptr<Pipeline::ISource> Node::GetOutput(std::size_t id)
{
    if (!m_hasSources)
        throw NotFoundException("Node has no outputs.");
    return m_sources[id];
}

void Node::SetSink(std::size_t id, std::shared_ptr<Pipeline::ISink> sink)
{
    if (!m_hasSinks)
        throw NotFoundException("Node has  no inputs.");
    m_sinks[id] = std::move(sink);
}

void Node::SetSource(std::size_t id, std::shared_ptr<Pipeline::ISource> source)
{
    if (!m_hasSources)
        throw NotFoundException("Node has no outputs.");
    m_sources[id] = std::move(source);
}

// Needs no flag check: in a node without sinks the table is empty, and erasing a missing key does
// nothing.
void Node::RemoveSink(std::size_t id)
{
    m_sinks.erase(id);
}

void Node::RemoveSource(std::size_t id)
{
    m_sources.erase(id);
}

void Node::RaiseError(const std::string& message)
{
    const std::shared_ptr<Signal> signal = m_errorSignal;   // alive for the whole emission
    // The pointer is empty once the destructor has reset it; the message is then dropped.
    if (signal)
        (*signal)(message);
}

void CheckMtaApartment()
{
    // Purely diagnostic, so exceptions from formatting or output end here. Node destructors call
    // this function, and an exception leaving a destructor would terminate the program.
    try {
        APTTYPE type = APTTYPE_CURRENT;
        APTTYPEQUALIFIER qualifier = APTTYPEQUALIFIER_NONE;
        // The result code is not examined. On a thread without COM the type does not become
        // APTTYPE_MTA, so the message below is written with -1, the value of APTTYPE_CURRENT.
        CoGetApartmentType(&type, &qualifier);
        if (type == APTTYPE_MTA)
            return;
        Qyr::dbgout << boost::format("Expected MTA apartment, got %d instead") % static_cast<int>(type) << std::endl;
    } catch (...) {
    }
}

} // namespace Qyr::Oskel::DataProcessing

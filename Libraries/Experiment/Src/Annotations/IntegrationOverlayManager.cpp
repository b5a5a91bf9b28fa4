/*
 * Keeps the registered shapes in order of registration as raw pointers it does not own. Add labels
 * a shape, subscribes to its destroyed signal and appends it; Remove and the signal's slot both go
 * through Forget and drop the map entry, so the list and the map cover the same shapes between
 * calls. GetId and SortShapesByLabel work on labels alone and touch no member.
 */
#include "Annotations/IntegrationOverlayManager.h"

#include "Annotations/Annotation.h"

#include <algorithm>
#include <regex>
#include <stdexcept>
#include <unordered_set>

namespace Qyr::Oskel::DataModel {

IntegrationOverlayManager::IntegrationOverlayManager() = default;

IntegrationOverlayManager::~IntegrationOverlayManager()
{
    // The shapes may outlive the manager: their removal slots must not run against it.
    for (auto& [annotation, connection] : m_destroyedConnections)
        connection.disconnect();
}

bool IntegrationOverlayManager::Add(Annotation& annotation)
{
    if (std::find(m_shapes.begin(), m_shapes.end(), &annotation) != m_shapes.end())
        return true;
    // Replaces any label the shape already had. The shape is not in the list yet, so its old label
    // does not count as taken.
    annotation.SetLabel(GenerateUniqueShapeLabel());
    Annotation* address = &annotation;
    m_destroyedConnections[address].disconnect();
    m_destroyedConnections[address] = annotation.OnDestroyed([this, address] {
        Forget(address);
        m_destroyedConnections.erase(address);   // the shape is going: nothing left to end
    });
    m_shapes.push_back(address);
    return false;
}

void IntegrationOverlayManager::Forget(Annotation* annotation)
{
    m_shapes.erase(std::remove(m_shapes.begin(), m_shapes.end(), annotation), m_shapes.end());
}

void IntegrationOverlayManager::Remove(Annotation& annotation)
{
    Forget(&annotation);
    const auto it = m_destroyedConnections.find(&annotation);
    if (it != m_destroyedConnections.end())
    {
        // Erasing the map entry alone would not unsubscribe: the slot would stay connected and
        // could later call into this manager.
        it->second.disconnect();
        m_destroyedConnections.erase(it);
    }
}

bool IntegrationOverlayManager::Empty() const
{
    return m_shapes.empty();
}

// Returns a copy, so a caller can sort it or remove shapes while looping over it without
// disturbing the list.
std::vector<Annotation*> IntegrationOverlayManager::GetIntegrationShapes()
{
    return m_shapes;
}

bool IntegrationOverlayManager::LabelExists(const std::wstring& label) const
{
    return std::any_of(m_shapes.begin(), m_shapes.end(), [&](Annotation* shape) {
        const auto own = shape->GetLabel();
        return own && *own == label;
    });
}

std::wstring IntegrationOverlayManager::GenerateUniqueShapeLabel() const
{
    // The labels in use are read once: asking every shape for every candidate made adding the
    // n-th shape cost n^2 label reads.
    std::unordered_set<std::wstring> taken;
    for (Annotation* shape : m_shapes)
    {
        if (const auto own = shape->GetLabel())
            taken.insert(*own);
    }
    // The lowest free number wins: with "Area #1" and "Area #3" taken, the result is "Area #2".
    // With all 999 taken the call throws, and Add has then changed nothing.
    for (int n = 1; n <= 999; ++n)
    {
        std::wstring candidate = L"Area #" + std::to_wstring(n);
        if (!taken.contains(candidate))
            return candidate;
    }
    throw std::runtime_error("Endless loop ended");
}

int IntegrationOverlayManager::GetId(const std::wstring& label)
{
    try
    {
        // The lookahead demands a non-digit or the end after the digits, so the whole run is
        // matched: "Area #12" gives 12, not 1.
        static const std::wregex pattern(L"((?:|\\d)([[:digit:]]+)(?=$|\\D))");
        std::wsmatch match;
        if (!std::regex_search(label, match, pattern))
            throw std::runtime_error("Label id could not be retrieved");
        // A number too large for int leaves as std::out_of_range, which the handler below does not
        // catch.
        return std::stoi(match[1].str(), nullptr, 10);
    }
    catch (const std::regex_error& e)
    {
        throw std::runtime_error(e.what());
    }
}

// Compares numbers, not text, so "Area #9" comes before "Area #10". A shape whose label is missing
// or has no digits makes GetId throw out of the sort, which leaves the vector in an unspecified
// order.
void IntegrationOverlayManager::SortShapesByLabel(std::vector<Annotation*>& shapes)
{
    std::sort(shapes.begin(), shapes.end(), [](Annotation* a, Annotation* b) {
        return GetId(a->GetLabel().value_or(std::wstring())) < GetId(b->GetLabel().value_or(std::wstring()));
    });
}

} // namespace Qyr::Oskel::DataModel

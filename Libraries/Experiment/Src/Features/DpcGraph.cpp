/*
 * Builds the derivation graph by storing images in an owning vector and giving each vertex a plain
 * pointer to its image, so an image is identified by address. Operands must already be in the
 * graph when a computed image is added, which rules out cycles. Comparison starts from the
 * depth-first finishing order and matches nodes recursively through their operands, in operand
 * order. Equality of two images comes from the image classes, not from their addresses.
 */
#include "Features/DpcGraph.h"

#include <boost/graph/depth_first_search.hpp>

#include <algorithm>
#include <stdexcept>
#include <utility>

namespace Qyr::Oskel::DataModel {

namespace DpcGraphDetail {

// Calls the function with a vertex's image once all of its operands are done.
template <typename Graph>
class FinishingVisitor : public boost::default_dfs_visitor
{
public:
    // Boost passes visitors by value, so copies share a pointer to the function, which must
    // outlive the search.
    explicit FinishingVisitor(const std::function<void(DpcImage*)>& function) : m_function(&function) {}

    template <typename Vertex>
    void finish_vertex(Vertex vertex, const Graph& graph) const
    {
        (*m_function)(graph[vertex]);
    }

private:
    const std::function<void(DpcImage*)>* m_function;
};

} // namespace DpcGraphDetail

DpcGraph::DpcGraph() = default;

DpcGraph::~DpcGraph() = default;

DpcSegmentImage* DpcGraph::AddSourceImage(const Types::DetectorType& detectorType)
{
    auto image = std::make_unique<DpcSegmentImage>(detectorType);
    auto* result = image.get();
    m_images.push_back(std::move(image));
    boost::add_vertex(result, m_graph);
    return result;
}

DpcComputedImage* DpcGraph::AddComputedImage(Types::DpcType type, MathematicsMode mode, const DpcImage& first,
                                             const DpcImage& second)
{
    // Both lookups come before any change, so a foreign operand throws while images and vertices
    // are still as they were.
    const auto firstVertex = FindVertex(first);
    const auto secondVertex = FindVertex(second);
    auto image = std::make_unique<DpcComputedImage>(type, mode);
    auto* result = image.get();
    m_images.push_back(std::move(image));
    const auto vertex = boost::add_vertex(result, m_graph);
    // Out-edges keep insertion order, which is what lets GetChildren return first, then second. An
    // image used as both operands gets two parallel edges and is returned twice.
    boost::add_edge(vertex, firstVertex, m_graph);
    boost::add_edge(vertex, secondVertex, m_graph);
    return result;
}

DpcImage* DpcGraph::GetImage(Types::DpcType type)
{
    for (const auto& image : m_images)
        if (image->GetDpcType() == type)
            return image.get();
    return nullptr;
}

DpcSegmentImage* DpcGraph::GetSourceImage(const Types::DetectorType& detectorType)
{
    for (const auto& image : m_images)
        if (auto* segment = dynamic_cast<DpcSegmentImage*>(image.get());
            segment && segment->GetDetectorType() == detectorType)
            return segment;
    return nullptr;
}

std::vector<const DpcImage*> DpcGraph::GetChildren(const DpcImage& image) const
{
    std::vector<const DpcImage*> children;
    const auto vertex = FindVertex(image);
    for (auto [edge, end] = boost::out_edges(vertex, m_graph); edge != end; ++edge)
        children.push_back(m_graph[boost::target(*edge, m_graph)]);
    return children;
}

std::vector<const DpcImage*> DpcGraph::GetRootNodes() const
{
    std::vector<const DpcImage*> roots;
    // In-degree counts the images computed from this one, so a source image that nothing uses is a
    // root too.
    for (auto [vertex, end] = boost::vertices(m_graph); vertex != end; ++vertex)
        if (boost::in_degree(*vertex, m_graph) == 0)
            roots.push_back(m_graph[*vertex]);
    return roots;
}

// Lists the image, then the subgraph of each operand in turn. Shared operands repeat: for E made
// from D and A, with D made from A and B, the result is E, D, A, B, A.
std::vector<const DpcImage*> DpcGraph::GetSubGraph(const DpcImage& image) const
{
    std::vector<const DpcImage*> result{&image};
    for (const auto* child : GetChildren(image)) {
        const auto below = GetSubGraph(*child);
        result.insert(result.end(), below.begin(), below.end());
    }
    return result;
}

std::uint64_t DpcGraph::FindVertex(const DpcImage& image) const
{
    // Compares addresses, so an equal image of another graph is not found and ends in the
    // exception.
    for (auto [vertex, end] = boost::vertices(m_graph); vertex != end; ++vertex)
        if (m_graph[*vertex] == &image)
            return *vertex;
    throw std::runtime_error("Node does not exist in graph.");
}

void DpcGraph::DepthFirstSearch(std::function<void(DpcImage*)> function) const
{
    // The colours live in a local vector indexed by vertex number, so a search leaves the graph
    // itself unchanged.
    std::vector<boost::default_color_type> colors(boost::num_vertices(m_graph), boost::white_color);
    const auto colorMap = boost::make_iterator_property_map(colors.begin(), boost::get(boost::vertex_index, m_graph));
    boost::depth_first_search(m_graph, DpcGraphDetail::FinishingVisitor<Graph>(function), colorMap);
}

std::vector<DpcImage*> DpcGraph::TopologicalSort() const
{
    // Edges lead to earlier vertices, so finishing order equals the order of adding: A, C and then
    // their difference come out as A, C, difference.
    std::vector<DpcImage*> sorted;
    DepthFirstSearch([&sorted](DpcImage* image) { sorted.push_back(image); });
    return sorted;
}

bool DpcGraph::MatchNodes(const DpcImage* a, const DpcImage* b, const DpcGraph& other,
                          std::map<const DpcImage*, const DpcImage*>& matches) const
{
    if (*a != *b)
        return false;
    const auto ownChildren = GetChildren(*a);
    const auto otherChildren = other.GetChildren(*b);
    if (ownChildren.size() != otherChildren.size())
        return false;
    // Operand pairs collect in a local map first, so a mismatch further down leaves the caller's
    // map untouched.
    std::map<const DpcImage*, const DpcImage*> local;
    for (std::size_t i = 0; i < ownChildren.size(); ++i)
        if (!MatchNodes(ownChildren[i], otherChildren[i], other, local))
            return false;
    matches[a] = b;
    matches.insert(local.begin(), local.end());
    return true;
}

DpcGraphDiff DpcGraph::Compare(const DpcGraph& other) const
{
    DpcGraphDiff diff;
    const auto own = TopologicalSort();
    const auto theirs = other.TopologicalSort();
    // Reversed, so results come before their operands and the largest common computation is tried
    // first.
    std::list<const DpcImage*> work(own.rbegin(), own.rend());
    const std::vector<const DpcImage*> candidates(theirs.rbegin(), theirs.rend());

    while (!work.empty()) {
        const auto* image = work.front();
        for (const auto* candidate : candidates) {
            if (MatchNodes(image, candidate, other, diff.matchedNodes)) {
                // MatchNodes has already paired the whole subgraph, so none of it needs its own
                // search. Repeated entries do no harm, as remove ignores absent values.
                for (const auto* below : GetSubGraph(*image))
                    work.remove(below);
                break;
            }
        }
        // Without a match this is what shortens the list and lets the loop end.
        work.remove(image);
    }

    diff.addedNodes.assign(own.begin(), own.end());
    diff.removedNodes.assign(theirs.begin(), theirs.end());
    // Two own images may share one counterpart, so the second lookup can find it already erased.
    for (const auto& [mine, counterpart] : diff.matchedNodes) {
        if (auto it = std::find(diff.removedNodes.begin(), diff.removedNodes.end(), counterpart);
            it != diff.removedNodes.end())
            diff.removedNodes.erase(it);
        if (auto it = std::find(diff.addedNodes.begin(), diff.addedNodes.end(), mine); it != diff.addedNodes.end())
            diff.addedNodes.erase(it);
    }
    return diff;
}

bool DpcGraph::operator==(const DpcGraph& other) const
{
    const auto own = TopologicalSort();
    const auto theirs = other.TopologicalSort();
    if (own.size() != theirs.size())
        return false;
    // Position counts: the same images added in another order compare as unequal.
    for (std::size_t i = 0; i < own.size(); ++i)
        if (*own[i] != *theirs[i])
            return false;
    return true;
}

} // namespace Qyr::Oskel::DataModel

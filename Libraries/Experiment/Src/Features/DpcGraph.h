#pragma once
// The derivation of the images of a segmented STEM acquisition: every node is an image
// description (DpcImage.h), every edge runs from a computed image to one of its two operands.
// The graph holds no data and no operations; the segmented STEM feature walks it to make one
// operation group per node and compares a new graph with the current one to keep the groups of
// nodes that describe the same computation.
#include "ExperimentExport.h"
#include "Features/DpcImage.h"

#include <boost/graph/adjacency_list.hpp>

#include <cstdint>
#include <functional>
#include <list>
#include <map>
#include <memory>
#include <vector>

namespace Qyr::Oskel::DataModel {

// The result of DpcGraph::Compare, called on a new graph with the current one as argument.
struct DpcGraphDiff {
    // Images of the new graph without a counterpart, in its topological order.
    std::list<const DpcImage*> addedNodes;
    // Images of the current graph without a counterpart, in its topological order.
    std::list<const DpcImage*> removedNodes;
    // Image of the new graph to its counterpart in the current graph.
    std::map<const DpcImage*, const DpcImage*> matchedNodes;
};

class EXPERIMENT_EXPORT DpcGraph
{
public:
    DpcGraph();
    DpcGraph(const DpcGraph&) = delete;
    DpcGraph& operator=(const DpcGraph&) = delete;
    ~DpcGraph();

    DpcSegmentImage* AddSourceImage(const Types::DetectorType& detectorType);
    // Both operands must be images of this graph ("Node does not exist in graph." otherwise,
    // before anything is added).
    DpcComputedImage* AddComputedImage(Types::DpcType type, MathematicsMode mode, const DpcImage& first,
                                       const DpcImage& second);

    // The first image, in the order of adding, of that type or detector; null when there is none.
    DpcImage* GetImage(Types::DpcType type);
    DpcSegmentImage* GetSourceImage(const Types::DetectorType& detectorType);
    // The operands of an image: first, then second; empty for a source image.
    std::vector<const DpcImage*> GetChildren(const DpcImage& image) const;

    // Calls the function for every image once, in depth-first finishing order (operands first).
    void DepthFirstSearch(std::function<void(DpcImage*)> function) const;
    std::vector<DpcImage*> TopologicalSort() const;
    // Whether a (of this graph) and b (of the other) describe the same computation, down to the
    // source images; on success the matched pairs are recorded in `matches`.
    bool MatchNodes(const DpcImage* a, const DpcImage* b, const DpcGraph& other,
                    std::map<const DpcImage*, const DpcImage*>& matches) const;
    DpcGraphDiff Compare(const DpcGraph& other) const;
    // The images compared pairwise in topological order; edges and settings are not compared.
    bool operator==(const DpcGraph& other) const;

private:
    using Graph = boost::adjacency_list<boost::vecS, boost::vecS, boost::bidirectionalS, DpcImage*>;

    std::vector<const DpcImage*> GetRootNodes() const;
    std::vector<const DpcImage*> GetSubGraph(const DpcImage& image) const;
    std::uint64_t FindVertex(const DpcImage& image) const;

    Graph m_graph;
    std::vector<std::unique_ptr<DpcImage>> m_images;
};

} // namespace Qyr::Oskel::DataModel

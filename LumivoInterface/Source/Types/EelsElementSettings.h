#pragma once
// The EELS element settings of a quantification: the identified elements, the energy range of the
// edges taken into account, and per atomic number (0 to 96) the element's ionisation edges with
// their selection, the edges identified for it, its quantification shell and four flags. Also the
// periodic table's own settings. Plain values, copied whole.

#include "BrixLib/Eels.h"
#include "DisplayBuffers/ImagingTypes.h"
#include "ExperimentExport.h"

#include <map>
#include <set>
#include <utility>
#include <vector>

namespace Qyr::Imaging::Brix {
class KfactorDb;
}

namespace Qyr::Oskel::Types {

// Orders edges by subshell only, so an element holds at most one edge per subshell.
struct EdgeSubshellLess {
    bool operator()(const Imaging::Brix::Atom::AtomicIonizationEdge& a,
                    const Imaging::Brix::Atom::AtomicIonizationEdge& b) const
    {
        return a.Subshell < b.Subshell;
    }
};

struct EXPERIMENT_EXPORT EelsElementSettings {
    using Edge = Imaging::Brix::Atom::AtomicIonizationEdge;

    struct Element {
        std::map<Edge, bool, EdgeSubshellLess> edges;   // edge -> selected
        std::vector<Edge> identifiedEdges;
        Imaging::Brix::Shell quantificationShell = Imaging::Brix::Shell::K;
        bool usedForQuantification = false;
        bool includedForAutoId = false;
        bool defaultEdgeSelectionActive = false;
        bool defaultFamilySelectionActive = false;
    };

    std::set<int> identifiedElements;
    Imaging::range<double> energyRange;
    int firstElement = 4;
    int lastElement = 96;
    std::vector<Element> elements;   // index = atomic number, 0 to lastElement

    // The default record: every edge BrixLib knows for atomic numbers 4 to 96, none selected;
    // elements up to 88 take part in automatic identification. The database is not read.
    explicit EelsElementSettings(const Imaging::Brix::KfactorDb& database);

    // Every operation taking an atomic number raises std::out_of_range for one that is not an
    // index of `elements`, and then changes nothing.

    // The element's selected edges in subshell order.
    std::vector<Edge> GetSelectedEdges(int element) const;
    // True when the element holds an edge of the edge's subshell.
    bool IsAvailableEdge(int element, Edge edge) const;
    bool IsDefaultEdgeSelectionActive(int element) const;
    void SetDefaultEdgeSelectionActive(int element, bool value);
    bool IsDefaultFamilySelectionActive(int element) const;
    void SetDefaultFamilySelectionActive(int element, bool value);

    // Replaces the identified elements by the numbers of `elementSet` that index an element
    // (1 and up). Returns the changes against the set passed, before that filtering: removed
    // numbers with false, added ones with true.
    std::map<int, bool> SetIdentifiedElements(const std::set<int>& elementSet);

    // Clears the element's selection, then selects the stored edge of each requested edge's
    // subshell. Returns the requested edges accepted and those the element lacks, in request order.
    std::pair<std::vector<Edge>, std::vector<Edge>> UpdateSelectedEdges(int element, const std::vector<Edge>& requested);

private:
    const Element& ElementAt(int element) const;
    Element& ElementAt(int element);
};

struct PeriodicTable {
    bool autoIdEnabled = true;
    std::set<int> selectedElements;
};

} // namespace Qyr::Oskel::Types

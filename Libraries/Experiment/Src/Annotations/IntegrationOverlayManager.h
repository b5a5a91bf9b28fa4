#pragma once
// The integration shapes of one experiment: the annotations over which spectra are integrated.
// Each registered shape gets a unique label "Area #n"; a shape leaves the list when it is removed
// or destroyed. The manager keeps its connections to the shapes' destroyed notifications and
// ends them when a shape is removed and when the manager goes, so that no removal slot ever runs
// against a manager that no longer exists.

#include "ExperimentExport.h"

#include <fastsignals/connection.h>

#include <map>
#include <string>
#include <vector>

namespace Qyr::Oskel::DataModel {

class Annotation;

class EXPERIMENT_EXPORT IntegrationOverlayManager
{
public:
    IntegrationOverlayManager();
    ~IntegrationOverlayManager();
    IntegrationOverlayManager(const IntegrationOverlayManager&) = delete;
    IntegrationOverlayManager& operator=(const IntegrationOverlayManager&) = delete;

    // True when the shape was registered already (nothing changes); else labels, follows and
    // appends it and returns false.
    bool Add(Annotation& annotation);
    // Takes every occurrence of the shape out of the list; unknown shapes change nothing.
    void Remove(Annotation& annotation);
    bool Empty() const;
    std::vector<Annotation*> GetIntegrationShapes();

    // The number of the first run of digits in the label.
    static int GetId(const std::wstring& label);
    // Ascending by the number in each shape's label.
    static void SortShapesByLabel(std::vector<Annotation*>& shapes);

private:
    bool LabelExists(const std::wstring& label) const;
    std::wstring GenerateUniqueShapeLabel() const;
    void Forget(Annotation* annotation);

    std::vector<Annotation*> m_shapes;
    std::map<Annotation*, fastsignals::connection> m_destroyedConnections;
};

} // namespace Qyr::Oskel::DataModel

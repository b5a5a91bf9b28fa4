#pragma once
// The integrated-spectra feature as far as the EDS image quantification asks of it: it follows
// the summed spectra of the image-quantification node it is attached to. The spectra features
// complete it (the spectra and their displays).

#include "ExperimentExport.h"
#include "Features/Feature.h"

namespace Qyr::Oskel::DataProcessing {
class IEdsImageQuantificationNode;
}

namespace Qyr::Oskel::DataModel {

class SpectrumQuantificationSettingsModel;

class EXPERIMENT_EXPORT IntegratedSpectraFeature : public Feature
{
public:
    IntegratedSpectraFeature(Experiment& experiment, Threading::BackgroundWorker& worker);
    ~IntegratedSpectraFeature() override;

    // Attaches the feature to the node (not owned; null detaches it).
    virtual void ConnectImageQuantification(DataProcessing::IEdsImageQuantificationNode* node);
    DataProcessing::IEdsImageQuantificationNode* GetImageQuantificationNode() const { return m_node; }
    void Disconnect() override;
    // The settings of the feature's spectrum quantification, which a spectrum image copies its
    // element settings into; null while the feature has none.
    virtual SpectrumQuantificationSettingsModel* GetSpectrumQuantificationSettingsModel() const { return nullptr; }

private:
    DataProcessing::IEdsImageQuantificationNode* m_node = nullptr;
};

} // namespace Qyr::Oskel::DataModel

#pragma once
// The spectroscopy features as far as the spectra of an experiment ask of them: each hands out
// the colour manager its quantified spectra take their colours from. Spectrum imaging, spectrum
// and EDS features own theirs, built from the default palette with the feature; the point-spectra
// feature borrows one (or none). The spectroscopy issues add the rest of each feature.

#include "ExperimentExport.h"
#include "Features/Feature.h"
#include "Spectra/SpectrumColor.h"

namespace Qyr::Oskel::DataModel {

class EXPERIMENT_EXPORT SIFeature : public Feature
{
public:
    SIFeature(Experiment& experiment, Threading::BackgroundWorker& worker);
    ~SIFeature() override;
    SpectrumColorManager* GetSpectrumColorManager() { return &m_colorManager; }

private:
    SpectrumColorManager m_colorManager;
};

class EXPERIMENT_EXPORT SpectrumFeature : public Feature
{
public:
    SpectrumFeature(Experiment& experiment, Threading::BackgroundWorker& worker);
    ~SpectrumFeature() override;
    SpectrumColorManager* GetEdsSpectrumColorManager() { return &m_edsColorManager; }

private:
    SpectrumColorManager m_edsColorManager;
};

class EXPERIMENT_EXPORT EDSFeature : public Feature
{
public:
    EDSFeature(Experiment& experiment, Threading::BackgroundWorker& worker);
    ~EDSFeature() override;
    SpectrumColorManager* GetSpectrumColorManager() { return &m_colorManager; }

private:
    SpectrumColorManager m_colorManager;
};

class EXPERIMENT_EXPORT PointSpectraFeature : public Feature
{
public:
    // The manager stays its owner's (normally the spectrum-profile feature's) and may be null.
    PointSpectraFeature(Experiment& experiment, Threading::BackgroundWorker& worker, SpectrumColorManager* colorManager);
    ~PointSpectraFeature() override;
    SpectrumColorManager* GetSpectrumColorManager() { return m_colorManager; }

private:
    SpectrumColorManager* m_colorManager;
};

// The first colour manager of the experiment's spectroscopy features, asked in the order
// spectrum imaging, spectrum (its EDS manager), EDS, point spectra, taking the first feature of
// each kind; null when none has one.
class FeatureNetwork;
EXPERIMENT_EXPORT SpectrumColorManager* FindSpectrumColorManager(const FeatureNetwork& network);

} // namespace Qyr::Oskel::DataModel

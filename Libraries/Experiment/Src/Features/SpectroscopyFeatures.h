#pragma once
// The spectroscopy features as far as the spectra of an experiment ask of them: each hands out
// the colour manager its quantified spectra take their colours from. Spectrum imaging (in
// SIFeature.h), spectrum and EDS features (EDSFeature.h) own theirs, built from the default
// palette with the feature; the point-spectra feature borrows one (or none). The spectroscopy
// issues add the rest of each feature.

#include "ExperimentExport.h"
#include "Features/Feature.h"
#include "Features/SIFeature.h"
#include "Spectra/SpectrumColor.h"

#include "DisplayBuffers/ImagingTypes.h"
#include "presenters/ElementSettings.h"

#include <QColor>

#include <map>
#include <memory>
#include <string>
#include <vector>

namespace Qyr::Oskel::DataModel {

class PositionMarker;
class QuantificationOptionsModel;
class QuantificationSettingsModel;

// The spectrum profile along a line of a spectrum image, with a copy of the quantification
// settings it was made with. The spectroscopy features complete it (extraction, display).
class EXPERIMENT_EXPORT SpectrumProfileFeature : public Feature
{
public:
    SpectrumProfileFeature(Experiment& experiment, Threading::BackgroundWorker& worker, Feature* parent,
                           const Imaging::coordinate<double>& p1, const Imaging::coordinate<double>& p2,
                           double width, const Types::PeriodicTable& periodicTable,
                           const Types::EdsElementSettings& edsSettings, const std::map<int, QColor>& elementColors,
                           QuantificationOptionsModel& options, const std::wstring& name);
    ~SpectrumProfileFeature() override;

    Imaging::coordinate<double> GetP1() const { return m_p1; }
    Imaging::coordinate<double> GetP2() const { return m_p2; }
    double GetWidth() const { return m_width; }
    const Types::PeriodicTable& GetPeriodicTable() const { return m_periodicTable; }
    const Types::EdsElementSettings& GetEdsElementSettings() const { return m_edsSettings; }
    const std::map<int, QColor>& GetElementColors() const { return m_elementColors; }
    QuantificationOptionsModel& GetQuantificationOptionsModel() const { return m_options; }
    const std::wstring& GetName() const { return m_name; }

private:
    Imaging::coordinate<double> m_p1;
    Imaging::coordinate<double> m_p2;
    double m_width;
    Types::PeriodicTable m_periodicTable;
    Types::EdsElementSettings m_edsSettings;
    std::map<int, QColor> m_elementColors;
    QuantificationOptionsModel& m_options;
    std::wstring m_name;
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

class EXPERIMENT_EXPORT PointSpectraFeature : public Feature
{
public:
    // The manager stays its owner's (normally the spectrum-profile feature's) and may be null.
    PointSpectraFeature(Experiment& experiment, Threading::BackgroundWorker& worker, SpectrumColorManager* colorManager);
    ~PointSpectraFeature() override;
    SpectrumColorManager* GetSpectrumColorManager() { return m_colorManager; }

    // The position markers whose spectra the feature extracts, in the order they were added. A
    // marker is kept once; removing one the feature does not hold changes nothing.
    void AddPoint(PositionMarker* marker);
    void RemovePoint(PositionMarker* marker);
    bool IsEmpty() const { return m_points.empty(); }
    const std::vector<PositionMarker*>& GetPoints() const { return m_points; }

private:
    SpectrumColorManager* m_colorManager;
    std::vector<PositionMarker*> m_points;
};

// The first colour manager of the experiment's spectroscopy features, asked in the order
// spectrum imaging, spectrum (its EDS manager), EDS, point spectra, taking the first feature of
// each kind; null when none has one.
class FeatureNetwork;
EXPERIMENT_EXPORT SpectrumColorManager* FindSpectrumColorManager(const FeatureNetwork& network);

} // namespace Qyr::Oskel::DataModel

#pragma once
// The spectroscopy features as far as the spectra of an experiment ask of them: each hands out
// the colour manager its quantified spectra take their colours from. Spectrum imaging
// (SIFeature.h), spectrum, EDS (EDSFeature.h) and point-spectra features (PointSpectraFeature.h)
// own theirs, built from the default palette with the feature.

#include "ExperimentExport.h"
#include "Features/Feature.h"
#include "Features/PointSpectraFeature.h"
#include "Features/SIFeature.h"
#include "Features/SpectrumFeature.h"
#include "Features/SpectrumProfileFeature.h"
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

// The first colour manager of the experiment's spectroscopy features, asked in the order
// spectrum imaging, spectrum (its EDS manager), EDS, point spectra, taking the first feature of
// each kind; null when none has one.
class FeatureNetwork;
EXPERIMENT_EXPORT SpectrumColorManager* FindSpectrumColorManager(const FeatureNetwork& network);

} // namespace Qyr::Oskel::DataModel

#pragma once
// The live spectrum image the spectrum-imaging and spectra-features sections share: a simulated
// STEM acquisition (a HAADF detector, the EDS segments and an EELS spectrometer) over a carbon
// film with an iron region on the left third and a silicon region on the right third, and a
// spectrum-imaging feature over EDS segments 1 and 2 and the spectrometer with both elements
// selected, each mapping its default lines.

#include "Features/SIFeature.h"
#include "HostSimulation/SimulatedAcquisitions.h"
#include "Settings/EdsElementSettingsModel.h"
#include "Settings/QuantificationOptionsModel.h"
#include "Settings/QuantificationSettingsModel.h"
#include "presenters/ElementSettings.h"

#include "BrixLib/Kfactors.h"

#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

namespace QyrHost {

constexpr long SpectrumImageSize = 12;
constexpr int SpectrumImageIron = 26;
constexpr int SpectrumImageSilicon = 14;

inline Qyr::Platform::HostSimulation::SpectrumImagingSpecimen SpectrumImagingSpecimen()
{
    Qyr::Platform::HostSimulation::SpectrumImagingSpecimen specimen;
    specimen.matrix = {{6, 1.0}};
    specimen.regions = {{{0.0, 0.0, 1.0 / 3.0, 1.0}, {{SpectrumImageIron, 0.8}, {6, 0.2}}},
                        {{2.0 / 3.0, 0.0, 1.0, 1.0}, {{SpectrumImageSilicon, 0.8}, {6, 0.2}}}};
    specimen.segmentShares = {0.4, 0.3, 0.2, 0.1, 0.0, 0.0};
    specimen.lineCounts = 150.0;
    return specimen;
}

inline Qyr::Oskel::Types::DetectorType SpectrumImageStemDetector()
{
    return *Qyr::Oskel::Types::DetectorType::FromName("HAADF");
}

inline std::unique_ptr<Qyr::Platform::HostSimulation::SimulatedStemAcquisition> MakeSpectrumImagingAcquisition()
{
    PipelineStandIn::SimulationSettings settings;
    settings.width = SpectrumImageSize;
    settings.height = SpectrumImageSize;
    settings.linesPerBlock = SpectrumImageSize;
    return std::make_unique<Qyr::Platform::HostSimulation::SimulatedStemAcquisition>(
        std::vector<Qyr::Oskel::Types::DetectorType>{SpectrumImageStemDetector()}, settings, SpectrumImagingSpecimen());
}

// On the experiment's worker.
inline std::unique_ptr<Qyr::Oskel::DataModel::SIFeature>
MakeLiveSpectrumImage(Qyr::Oskel::DataModel::Experiment& experiment, Qyr::Oskel::Threading::BackgroundWorker& worker,
                      Qyr::Platform::HostSimulation::SimulatedStemAcquisition& acquisition)
{
    namespace DM = Qyr::Oskel::DataModel;
    namespace Types = Qyr::Oskel::Types;
    DM::EdsSegmentSelection selection;
    for (int segment : {1, 2}) {
        selection.segments[Types::EdsSegmentType{segment}] = "EDS" + std::to_string(segment);
        selection.names.insert("EDS" + std::to_string(segment));
    }
    const Qyr::Imaging::Brix::KfactorDb database{Qyr::Imaging::Brix::AtomicInfo()};
    const Types::EdsElementSettings eds(database.Atomic());
    Types::PeriodicTable table;
    table.selectedElements = {SpectrumImageIron, SpectrumImageSilicon};
    const DM::QuantificationOptionsModel options(worker, Types::QuantificationSettingsType::SpectrumImage);
    const auto size = static_cast<unsigned int>(SpectrumImageSize);
    auto feature = std::make_unique<DM::SIFeature>(
        experiment, worker, selection, std::set<Types::DetectorType>{SpectrumImageStemDetector()},
        Qyr::Imaging::rectangle<double>{0.0, 0.0, 1.0, 1.0}, Qyr::Imaging::size_2d<unsigned int>{size, size}, 1.0, false, 1,
        static_cast<int>(SpectrumImagingSpecimen().eelsChannels), table, eds, std::map<int, QColor>{}, options, acquisition);
    for (int z : {SpectrumImageIron, SpectrumImageSilicon})
        feature->GetImageQuantificationSettingsModel().GetEdsElementSettingsModel().UseDefaultLineSelection(z);
    return feature;
}

} // namespace QyrHost

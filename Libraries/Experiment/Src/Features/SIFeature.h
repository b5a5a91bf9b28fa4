#pragma once
// The feature of a spectrum image: a STEM scan whose pixels carry EDS (and EELS) spectra. It owns
// the image quantification settings that its element maps, colour mix and spectrum profiles use,
// the colour manager its quantified spectra take their colours from, the cube chain (EDS inputs,
// cube selection, spectral filter), the colour mix with its image browser, and the data
// selection of frames and segments. It answers the quantification-settings interface under the
// title "Spectrum Imaging".

#include "ExperimentExport.h"
#include "Features/Feature.h"
#include "Features/IQuantificationSettingsFeature.h"
#include "Spectra/SpectrumColor.h"

#include "DisplayBuffers/ImagingTypes.h"
#include "Types/DetectorType.h"
#include "Types/EdsSegmentType.h"
#include "Types/QuantificationMode.h"

#include <fastsignals/signal.h>

#include <map>
#include <memory>
#include <set>
#include <string>
#include <utility>
#include <vector>

namespace Qyr::Oskel::DataModel {

class CubeSelectOperation;
class EDSInputOperation;
class EdsDataSelection;
class ImageDisplay;
class ImageQuantificationOperation;
class ImageQuantificationSettingsModel;
class ISpectrumImageOutput;
class MixOperation;
class MultiImageDisplay;
class QuantificationSettingsModel;
class SeriesSelectOperation;
class SpectralFilterOperation;
class SpectrumCube;
class SpectrumStream;
class StemInputOperation;

class EXPERIMENT_EXPORT SIFeature : public Feature,
                                    public QuantificationSettingsFeature<ImageQuantificationSettingsModel>
{
public:
    using SegmentSet = std::set<Types::EdsSegmentType>;

    // The name of the segmented spectrum display.
    static const std::wstring m_plotTitle;
    // The log title of the element lines a settings load dropped.
    static const std::wstring m_settingsTitle;

    // With quantification settings of its own (spectrum-image defaults) and nothing else.
    SIFeature(Experiment& experiment, Threading::BackgroundWorker& worker);
    ~SIFeature() override;

    SpectrumColorManager* GetSpectrumColorManager();

    // The settings the element maps, the colour mix and the profiles of this spectrum image use.
    QuantificationSettingsModel& GetQuantificationSettingsModel() const override;
    ImageQuantificationSettingsModel& GetImageQuantificationSettingsModel() const { return *m_quantificationSettings; }

    // The common form under "Spectrum Imaging".
    void HandleModifiedOnLoad() const override;

    // --- cube processing and data selection ---
    // First set-up of the cube after an acquisition, once per feature: with the flag, the cube's
    // frame range becomes (0, frames - 1) and the cube is saved (only when the EDS inputs hold
    // frames); then the data selection is made.
    void InitializeCubeProcessing(bool updateCube);
    bool IsCubeProcessingInitialized() const { return m_cubeProcessingInitialized; }
    EdsDataSelection* GetDataSelection() const { return m_dataSelection.get(); }
    unsigned int GetFrameEndPosition() const;
    unsigned int GetNumberFramesInStream() const;
    void SelectSegments(const SegmentSet& segments);
    SegmentSet GetSelectedSegments() const;
    SegmentSet GetAvailableSegments() const;
    void ApplySegmentSelection(const SegmentSet& segments);
    void ApplyFrames(const Imaging::range<unsigned int>& frames);
    void Disconnect() override;

    // --- quantification controls ---
    // The image filters offered to the quantification: Gaussian blur and average, and the radial
    // Wiener filter only when enabled.
    void SetWienerFilterEnabled(bool enabled);
    // Live quantification and the Wiener filter stay on only for scans of at most 512 by 512
    // pixels (both limits inclusive); returns whether they stay on.
    bool DisableLiveQuantificationIfNeeded(const Imaging::rectangle<double>& scanArea,
                                           const Imaging::size_2d<unsigned int>& frameSize);
    bool IsEelsSupportedQuantificationMode() const;
    bool IsEelsSupportedQuantificationMode(Types::QuantificationMode mode) const;
    std::vector<Types::QuantificationMode> GetSelectedQuantificationModes() const { return m_selectedQuantificationModes; }
    void SetSelectedQuantificationModes(const std::vector<Types::QuantificationMode>& modes)
    {
        m_selectedQuantificationModes = modes;
    }

    // The size in pixels of a scan area (a rectangle relative to the frame, the full frame being
    // (0, 0, 1, 1)) in a frame of the given size.
    static Imaging::size_2d<unsigned int> ScanSizeInPixels(const Imaging::rectangle<double>& scanArea,
                                                           const Imaging::size_2d<unsigned int>& frameSize);
    // The largest scan, in pixels each way, that is quantified live.
    static constexpr unsigned int LiveQuantificationLimit = 512;
    // The text of a quantification mode in export names: "int", "net", "at", "wt", else
    // "unknown type".
    static std::string QuantificationModeText(Types::QuantificationMode mode);

    // --- accessors ---
    SpectrumCube& GetSpectrumCube() const;
    SpectrumCube& GetFilteredSpectrumCube() const;
    ISpectrumImageOutput& GetUnfilteredSpectrumImageOutput() const;
    std::map<Types::EdsSegmentType, SpectrumStream*> GetSpectrumStreams() const;
    bool HasEds() const { return false; }   // no quantification group in these forms
    bool HasEels() const { return false; }  // no EELS group in these forms
    bool HasSpectrumStreams() const;
    ImageDisplay* GetColorMixDisplay() const;
    MultiImageDisplay* GetImageBrowser() const;
    MixOperation* GetMixOperation() const;

    // --- the colour mix's sources, as the colour-mix profile reads them ---
    // The quantification of the element maps; null until a quantification group provides one.
    ImageQuantificationOperation* GetImageQuantificationOperation() const { return m_imageQuantification; }
    // The STEM inputs of the spectrum image in the order they were added, and the one of a
    // detector (null when none has it).
    std::vector<StemInputOperation*> GetStemInputOperations() const;
    StemInputOperation* GetStemInputOperation(const Types::DetectorType& detector) const;
    // The series selection that shows a STEM input's image; null for an input of another feature.
    SeriesSelectOperation* GetSeriesSelectOperation(const StemInputOperation& input) const;
    // The EELS spectrum image; null without an EELS group.
    ISpectrumImageOutput* GetEelsSpectrumImageOutput() const { return m_eelsSpectrumImageOutput; }

protected:
    // The quantification and STEM groups register what they made (not owned here).
    void SetImageQuantificationOperation(ImageQuantificationOperation* operation)
    {
        m_imageQuantification = operation;
    }
    void AddStemInput(StemInputOperation& input, SeriesSelectOperation& selection);
    void SetEelsSpectrumImageOutput(ISpectrumImageOutput* output) { m_eelsSpectrumImageOutput = output; }

    // Over one cube (both cubes of the cube chain): the cube group and the colour mix, nothing
    // else.
    SIFeature(Experiment& experiment, Threading::BackgroundWorker& worker, SpectrumCube& cube);

    SegmentSet CreateDataSelection();
    void ConnectAllEDSInputOperations();
    void ConnectEDSInputOperations(const SegmentSet& selected);
    void UpdateFrameSelectionEnabledState();

private:
    struct CubeGroup;
    struct ColorMixGroup;

    bool m_cubeProcessingInitialized = false;
    std::unique_ptr<ImageQuantificationSettingsModel> m_quantificationSettings;
    std::unique_ptr<CubeGroup> m_cubeGroup;
    std::unique_ptr<ColorMixGroup> m_colorMixGroup;
    std::unique_ptr<EdsDataSelection> m_dataSelection;
    std::vector<Types::QuantificationMode> m_selectedQuantificationModes;
    SpectrumColorManager m_colorManager;
    fastsignals::scoped_connection m_segmentsChangedConnection;
    fastsignals::scoped_connection m_frameChangedConnection;
    ImageQuantificationOperation* m_imageQuantification = nullptr;
    std::vector<std::pair<StemInputOperation*, SeriesSelectOperation*>> m_stemInputs;
    ISpectrumImageOutput* m_eelsSpectrumImageOutput = nullptr;
};

} // namespace Qyr::Oskel::DataModel

#pragma once
// ImageQuantificationOperation: one EDS element map per selected element from a spectrum image.
// The per-pixel work is done by an EDS image-quantification node; the operation wires it to its
// source (live acquisition or stored cube), to one image output per element (output id = atomic
// number) with an image store per element, and to the quantification settings models, whose
// changes become node settings. Changes that come in bursts are throttled per group: a newer
// change of a group replaces a pending one, so each burst costs one node run per group.
//
// A reopened experiment shows its saved element maps until the first settings change, a new cube
// or UpdateSettings pushes the full settings to the node (the restore).
//
// Threads: everything runs on the experiment's worker except the node's counts-per-pixel and
// metadata signals, which come on the quantification filter's event thread; both are moved to
// the worker before they reach the settings model.

#include "ExperimentExport.h"
#include "conduvia/EdxQuantification.h"
#include "Operations/Operation.h"
#include "Operations/SingleInput.h"
#include "Operations/TypedOutputs.h"

// The node's inline accessors hand out the filter by value: its type must be complete first.
#include "EdsImageQuantificationNode.h"
#include "presenters/QuantificationSettings.h"
#include "Spectra/SpectrumCube.h"
#include "Threading/ScheduledWork.h"
#include "Types/QuantificationMode.h"

#include <fastsignals/signal.h>

#include <atomic>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

namespace Qyr::Oskel::Threading {
class BackgroundWorker;
class Asynchronizer;
} // namespace Qyr::Oskel::Threading

namespace Qyr::Oskel::DataModel {

class Image;
class ImageQuantificationSettingsModel;
class ImageRetrievalSource;
class ImageStoreBlocklet;
class QuantificationSettingsModel;
class SpectrumCube;

class EXPERIMENT_EXPORT ImageQuantificationOperation : public Operation
{
public:
    // One settings change for the node.
    struct QuantNodeChange
    {
        std::string name;
        // After ApplySettings the node must also rebuild its outputs.
        bool recreateOutputs = false;
        // 0: run at once; otherwise on the group's asynchronizer, a newer change replacing a
        // pending one of the same group.
        int throttleGroup = 0;
        // What to send to the node before the settings are applied.
        std::function<void()> apply;
    };

    using Images = std::map<int, Image*>;
    using ImageContainer = std::map<Types::QuantificationMode, std::map<int, Image*>>;
    using QuantNode = DataProcessing::IEdsImageQuantificationNode;

    // Quantification mode to node units; any other mode raises std::out_of_range
    // "invalid map<K, T> key".
    static const std::map<Types::QuantificationMode, DataProcessing::EdxQuantUnits> s_modeMapping;

    // For a new acquisition. An empty node makes the operation create its own over the spectral
    // library's root object.
    ImageQuantificationOperation(Experiment& experiment, Threading::BackgroundWorker& worker,
                                 ImageQuantificationSettingsModel& settings, std::unique_ptr<QuantNode> node = {});
    // For a reopened experiment: the saved element maps by atomic number.
    ImageQuantificationOperation(Experiment& experiment, Threading::BackgroundWorker& worker,
                                 ImageQuantificationSettingsModel& settings, Images& loadedMaps,
                                 std::unique_ptr<QuantNode> node = {});
    ~ImageQuantificationOperation() override;

    // std::logic_error "Connecting to an already connected input is not allowed." when connected.
    void Connect(ISpectrumImageOutput& source);
    void Disconnect() override;
    void Flush(bool wait) override;
    // Re-attaches the element outputs to the node's current outputs (or shows the loaded maps).
    void Reconnect();

    void AddElement(int element, Image* target, IImageOutput* output);
    void RemoveElement(int element);
    // Creates the output when missing.
    IImageOutput& ElementalMapOutput(int element) const;
    void SetElementImageOnLoad(int element, Image* image);
    void SetElementMapImageContainer(const ImageContainer& container);

    ISpectrumImageOutput& SpectrumImageOutput() const;
    QuantNode& GetNode() const { return *m_node; }
    void DisableDebugLogging() { m_debugLogging = false; }

    // Settings and runs.
    void SetupQuantNode(double offset, double dispersion);
    void TriggerQuantification();
    void SetQuantificationEnabled(bool enabled);
    void SetNextQuantificationMode(Types::QuantificationMode mode) const;
    // Performs a pending restore; the node is not applied.
    void UpdateSettings();

    // Progress and counts per pixel.
    void UpdateProgress(const ProgressMap& progress) override;
    void LogUpdateCountsPerPixel() const;

    // State, for the owner's displays and for checks.
    const ProgressMap& GetProgress() const { return m_progress; }
    double GetCountsPerPixel() const { return m_countsPerPixel.load(); }
    int GetLoadedMapsState() const { return m_loadedMapsState; }
    int GetRestoreState() const { return m_restoreState; }
    bool LoadedMapsAvailable() const { return m_loadedMapsAvailable == 1; }
    bool HasStore(int element) const { return m_imageStores.count(element) != 0; }
    Image* GetElementImage(int element) const;
    std::vector<int> GetElements() const;

private:
    struct PendingRun;

    void CreateQuantificationNode();
    bool CheckElementMapsOnLoad(Images& loadedMaps);
    void Initialize();
    IImageOutput& CreateElementalOutput(int element) const;
    void RemoveElementalOutput(int element);
    void HandleElementSelectionChanged(int element, bool selected);
    void SetCube(SpectrumCube* cube);
    SpectrumCube* GetCube() const;
    bool ShowLoadedMapsIfAvailable();
    void ConnectQuantNodeOutputs();
    QuantNode::ElementStores TransformImageContainerToImageDataSinkContainer(const ImageContainer& container) const;
    void Cancel() {}
    void SetSettingsMetadata(SpectrumCube& cube);

    // Settings (the change table and the named actions).
    void ConnectSettingsSignals();
    void HandleQuantNodeChange(QuantNodeChange change);
    void RunQuantNodeChange(const QuantNodeChange& change, const std::vector<std::wstring>& lines);
    void Restore();
    void SetupElementQuantification();
    void HandleModeChanged(Types::QuantificationMode mode);
    void ChangeQuantificationMode(Types::QuantificationMode mode);
    void UpdateAbsorptionCorrection(const DataProcessing::AbsorptionCorrectionSettings& settings);
    void UpdateBackgroundCorrection(Imaging::Brix::BackgroundMethod::type method, bool useWindows,
                                    const std::vector<Imaging::Brix::EnergyWindow>& windows, int order);
    void UpdateIonizationCrossSectionMethod(Imaging::Brix::EDX_IonizationCrossSectionMethods method);
    void UpdateFit(const Imaging::Fit& fit);
    void UpdateUseImageFilter(bool used);
    void UpdateImageFilter(const Types::QuantificationOptions::ImageFilter& filter);
    void UpdateOutputFamilies();
    void UpdateEnergyLines();
    void UpdatePeakIds();
    void UpdateElementSelection();
    void UpdateQuantificationFamily();
    void QuantificationSettingsUpdated();
    void ApplyQuantNodeSettings();
    void RecreateQuantNodeOutputs();
    void ApplySettings() const;
    void CancelQuantification();
    void ResumeStoppedQuantification();

    // Progress (on the worker) and counts per pixel (on the filter's event thread).
    void UpdateQuantificationProgress(double progress);
    void EraseQuantificationProgress();
    void ForwardProgress();
    Types::QuantificationState ComputeQuantificationState();
    double GetQuantificationProgres() const;
    void HandleNodeProgress(double progress);
    void HandleUpdateCountsPerPixel(double countsPerPixel);

    ImageQuantificationSettingsModel& ImageSettings() const;
    DataProcessing::IInternalNode& InternalNode() const;

    Threading::BackgroundWorker& m_worker;
    std::unique_ptr<SingleInput<ImageQuantificationOperation, ISpectrumImageOutput>> m_input;
    std::unique_ptr<DataModel::SpectrumImageOutput> m_spectrumImageOutput;
    mutable std::map<int, std::unique_ptr<ImageOutput>> m_elementalOutputs;
    std::map<int, std::unique_ptr<ImageStoreBlocklet>> m_imageStores;
    std::map<int, fastsignals::scoped_connection> m_storeErrorConnections;
    std::map<int, std::unique_ptr<ImageRetrievalSource>> m_loadedMapSources;
    Images m_loadedElementImages;
    Images m_elementImages;
    QuantificationSettingsModel& m_settingsModel;
    std::unique_ptr<QuantNode> m_node;
    bool m_livePipeline;
    bool m_debugLogging = true;
    int m_loadedMapsAvailable = 0;
    int m_loadedMapsState = 0;
    int m_restoreState = 2;
    SpectrumCube::Access m_cubeAccess;
    std::atomic<std::int64_t> m_lastCountsPerPixelUpdate{0};
    ProgressMap m_progress;
    std::atomic<double> m_countsPerPixel{0.0};
    Threading::ScopedScheduledWork m_metadataWork;
    Threading::ScopedScheduledWork m_counterWork;
    Threading::ScopedScheduledWork m_countsPerPixelWork;
    fastsignals::scoped_connection m_metadataConnection;
    fastsignals::scoped_connection m_progressConnection;
    fastsignals::scoped_connection m_countsPerPixelConnection;
    fastsignals::scoped_connection m_cubeChangedConnection;
    fastsignals::scoped_connection m_storageSinkConnection;
    // The node's outputs-changed signal: one connection, replaced by each SetupQuantNode.
    fastsignals::scoped_connection m_outputsChangedConnection;
    std::vector<fastsignals::scoped_connection> m_settingsConnections;
    std::map<int, std::unique_ptr<Threading::Asynchronizer>> m_throttles;
};

} // namespace Qyr::Oskel::DataModel

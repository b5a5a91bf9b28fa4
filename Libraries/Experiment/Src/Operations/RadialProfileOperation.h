#pragma once
// RadialProfileOperation: the radial intensity profile of the images of an image output around
// the arc of a RadialProfileOverlay (centre, end point and sector angle, relative coordinates).
// The pipeline's data-access filter behind the input keeps the newest image; each image, each
// change of the arc and each centring request is computed on the operation's own worker
// "DiffractionPatternCalculationWorkerThread", the newest request replacing a pending one, and
// the profile is handed back on the experiment's worker to a ProfileInputNode that feeds the
// output. On request the arc is centred on the image, or on the diffraction pattern's
// transmitted beam (found on the calculation worker, once per image).

#include "ExperimentExport.h"
#include "Operations/Operation.h"
#include "Operations/SingleInput.h"
#include "Operations/TypedOutputs.h"

#include "Imaging/RawImages.h"
#include "Metadata/Metadata.h"
#include "Node.h"
#include "Pipeline/TypeLibraryTags.h"
#include "Threading/DecoupledConnectionPointEventSink.h"
#include "Types/ComplexRenderingMode.h"

#include "conduvia/Conduvia.h"

#include <atlbase.h>
#include <fastsignals/signal.h>

#include <atomic>
#include <cstdint>
#include <functional>
#include <string>
#include <memory>
#include <mutex>
#include <optional>
#include <vector>

namespace Qyr::Oskel::Threading {
class BackgroundWorker;
class Asynchronizer;
} // namespace Qyr::Oskel::Threading
namespace Qyr::Oskel::DataProcessing {
class ProfileInputNode;
}
namespace Strainex {
struct IComplexConversionFilter;
}
namespace Motifset {
struct IRawPatternAcquisitionBuffer;
}

namespace Qyr::Oskel::DataModel {

class RadialProfile;
class RadialProfileOverlay;

class EXPERIMENT_EXPORT RadialProfileOperation : public Operation
{
public:
    RadialProfileOperation(Experiment& experiment, Threading::BackgroundWorker& worker, RadialProfileOverlay& overlay);
    // Stops, waits for the running calculation, and makes sure that no function it posted to the
    // experiment's worker does anything afterwards.
    ~RadialProfileOperation() override;

    // "Connecting to an already connected input is not allowed." when connected.
    void Connect(IImageOutput& source);
    // Stops (for good: a stopped operation connected again computes nothing), waits for the
    // running calculation and disconnects the input.
    void Disconnect() override;
    void UpdateProgress(const ProgressMap&) override {}
    // Stops and waits for the running calculation.
    void Abort();
    // The default arc: centred on the image, out to the nearest image edge, full circle.
    void ResetArc();
    // Puts the conversion filter in front (once) and sets its mode: 0 modulus, 1 real part,
    // 2 phase; another value throws Error "Complex rendering mode is unknown." after the filter
    // has been created. Afterwards no image counts as a diffraction pattern.
    void SetComplexRenderingMode(Types::ComplexRenderingMode mode);

    IImageOutput& Source() const;
    IProfileOutput& Output() const;
    RadialProfile& GetArc() const;

    // For tests and diagnostics: how many diffraction-pattern centre searches have run, and the
    // centre stored for the current image (relative), if any.
    int GetCenterSearchCount() const { return m_centerSearches; }
    std::optional<Imaging::coordinate<double>> GetPatternCenter() const;
    // The data-access filter (tests feed it images).
    Conduvia::IDataAccessFilter* GetDataAccessFilter() const { return m_filter; }
    // Waits until the calculation worker is idle.
    void WaitForCalculation();

    // The handler of the data-access filter's event 6: a new image or image region.
    void OnImageDataChanged(long frame, const Imaging::rectangle<int>& region, bool endOfFrame, bool repeated);
    // A failure of the event handler (a missing image, a COM failure) reaches the experiment's
    // error signal.
    void OnEventSinkError(const std::string& text);

    // The pattern buffer of a profile: one position per value (at least one), spread from p1
    // towards p2, and the values as floats.
    ATL::CComPtr<Motifset::IRawPatternAcquisitionBuffer> CreatePatternBuffer(const Imaging::coordinate<double>& p1,
                                                                             const Imaging::coordinate<double>& p2,
                                                                             const std::vector<double>& values) const;
    // (0.5, 0.5) for an image with a width and a height, else (0, 0).
    Imaging::coordinate<double> GetImageCenter();
    // The distance from the centre to the nearest image edge in whole pixels, relative to the
    // width; 0.5 without an image.
    double CalculateInscribedRadius(const Imaging::coordinate<double>& centre) const;

private:
    // Shared with the functions posted to the experiment's worker: cleared by the destructor,
    // after which those functions do nothing.
    struct Liveness {
        std::mutex mutex;
        bool alive = true;
    };

    void OnImageRegionEvent(LONG frame, IDispatch* region, VARIANT_BOOL endOfFrame, VARIANT_BOOL repeated);
    void UpdateProfile();
    void OnArcDataChanged();
    void InitWithEmptyProfile();
    void OnCenterOnImageRequested();
    void UpdateArcCenter(const Imaging::coordinate<double>& centre);
    bool IsDiffractionPattern() const;
    void OnCenterOnDiffractionPatternRequested();
    Imaging::coordinate<double> GetDiffractionPatternCenter(const Imaging::image_ref<float>& image);
    void InitComplexConversion();
    // Runs the function on the experiment's worker unless the operation has gone by then.
    void PostToExperiment(std::function<void()> function);
    void Stop();

    std::unique_ptr<SingleInput<RadialProfileOperation, IImageOutput>> m_input;
    std::unique_ptr<ProfileOutput> m_output;
    RadialProfile& m_arc;
    RadialProfileOverlay& m_overlay;
    fastsignals::scoped_connection m_arcConnection;
    fastsignals::scoped_connection m_centerOnImageConnection;
    fastsignals::scoped_connection m_centerOnPatternConnection;
    Imaging::raw_image m_image;
    Qyr::MetadataLib::Metadata m_metadata;
    std::optional<Imaging::coordinate<double>> m_patternCenter;
    bool m_initialised = false;
    DataProcessing::UniqueNode<DataProcessing::ProfileInputNode> m_node;
    ATL::CComPtr<Conduvia::IDataAccessFilter> m_filter;
    Threading::DecoupledConnectionPointEventSink<RadialProfileOperation, Pipeline::ConduviaLibrary,
                                                 Conduvia::IDataAccessFilterEvents>
        m_events{*this};
    ATL::CComPtr<Strainex::IComplexConversionFilter> m_conversionFilter;
    std::shared_ptr<Pipeline::ISink> m_inputSink;
    Threading::BackgroundWorker& m_worker;
    std::unique_ptr<Threading::BackgroundWorker> m_calculationWorker;
    std::unique_ptr<Threading::Asynchronizer> m_asynchronizer;
    // Guards the image, the metadata and the pattern centre.
    mutable std::mutex m_mutex;
    std::atomic<bool> m_stopping{false};
    std::atomic<bool> m_complex{false};
    std::atomic<int> m_centerSearches{0};
    // Counts the images taken; guarded by the lock.
    std::uint64_t m_imageGeneration = 0;
    std::shared_ptr<Liveness> m_liveness = std::make_shared<Liveness>();
};

} // namespace Qyr::Oskel::DataModel

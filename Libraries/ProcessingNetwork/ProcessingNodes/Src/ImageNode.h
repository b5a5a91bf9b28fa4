#pragma once
// ImageNode: the processing node behind an OpenGL image display. It ends an image pipeline in the
// OpenGL filter (input 1), copies each changed region into the shared buffer of its GL model and
// publishes the histogram, statistics, metadata and changed region as the display update. A
// frame the filter cannot show (complex pixels of no known number format, say) reaches the node's
// error signal with the filter's reason (UTF-8, on the filter's thread), which the display
// operations hand to the experiment's error signal: the user is told why the pane stays empty. Input 2
// feeds the histogram scope: the pipeline's scope filter turns each image into the profile of its
// column means, which a retained-data filter keeps; every image-data call shows the latest one in
// the node's ScopePresenter.

#include "ExperimentExport.h"
#include "Node.h"

#include "presenters/GL.h"
#include "presenters/PlotSeries.h"

#include "Presenter/Presenter.h"
#include "Widgets/PlotSeries.h"

#include <atlbase.h>
#include <fastsignals/signal.h>

#include <QObject>

#include <cstdint>
#include <memory>
#include <mutex>
#include <utility>

namespace MetadataLib {
struct IMetadata;
}
namespace Qyr::MetadataLib {
struct Metadata;
}
namespace Flumen {
struct IPipelineInput;
}
namespace Strainex {
struct IScopeFilter;
}
namespace Conduvia {
struct IRetainedDataFilter;
}
namespace Qyr::Oskel::Filters {
class OpenGlFilter;
struct IOpenGlFilter;
struct OpenGlImageData;
} // namespace Qyr::Oskel::Filters
namespace Qyr::Oskel::Threading {
class BackgroundWorker;
}

namespace Qyr::Oskel::ProcessingNetwork {

// The node's settings: the complex mode (1 by default) that selects the filter's complex
// conversion (1 -> 2 modulus, 2 -> 0 real part, any other -> 1 phase).
class EXPERIMENT_EXPORT ImageNodeSettings : public DataProcessing::ISettings
{
public:
    ~ImageNodeSettings() override;
    std::unique_ptr<DataProcessing::ISettings> Clone() const override;
    void SetComplexMode(int mode) { m_complexMode = mode; }
    int GetComplexMode() const { return m_complexMode; }

private:
    int m_complexMode = 1;
};

// The filter's complex-conversion code of a complex mode.
EXPERIMENT_EXPORT int ComplexConversionOf(int complexMode);

// The scope shown beside an image: one plot whose y values are the latest profile. The library
// builds without the meta-object compiler, so DataChanged is a fastsignals signal.
class EXPERIMENT_EXPORT ScopePresenter : public QObject, public Presenter::IPlotPresenter
{
public:
    // Holds the plot's lock. Profiles arrive inside the pipeline's delivery, which holds the
    // link locks, so a holder must not link or unlink pipeline ends before letting it go.
    class EXPERIMENT_EXPORT Access : public IPlotPresenter::IAccess
    {
    public:
        explicit Access(ScopePresenter& presenter);
        ~Access() override;
        Widgets::PlotSeries& Plot() override;

    private:
        ScopePresenter& m_presenter;
        std::unique_lock<std::mutex> m_lock;
    };

    ScopePresenter();
    ~ScopePresenter() override;

    // Always std::runtime_error "Export of scope plot is not supported.".
    void Export(const std::wstring& path, const Exporting::ExportType& type) override;
    std::unique_ptr<IAccess> Access() override;

    // Replaces the plot's y values by the samples of a pattern: `format` is kind × 256 + bits
    // (kinds 0 signed, 1 unsigned, 2 floating point); integers are scaled into [-1, 1) or [0, 1),
    // floats kept. Formats 792 and 1048 leave the plot empty. Another format: std::runtime_error
    // "SWITCH_PATTERNFORMAT: Format not supported" (the plot is left empty, nothing is signalled).
    // Emits DataChanged otherwise.
    void Update(int format, const void* samples, std::size_t count);

    // The plot has new data (on the thread that called Update).
    fastsignals::connection ConnectDataChanged(fastsignals::function<void()> slot);

private:
    fastsignals::signal<void()> m_dataChanged;
    std::mutex m_mutex;
    Widgets::PlotSeries m_plot;
};

class EXPERIMENT_EXPORT IImageNode
{
public:
    virtual ~IImageNode();
    // The GL presenter: the display node that draws the image.
    virtual std::shared_ptr<Threading::BasePresenter> GetPresenter() = 0;
    virtual std::shared_ptr<Presenter::IPlotPresenter> GetScopePresenter() = 0;
};

class EXPERIMENT_EXPORT ImageNode : public Threading::Model<Model::IGL, Presenter::GL>,
                                    public DataProcessing::Node,
                                    public DataProcessing::IInternalNode,
                                    public IImageNode
{
public:
    // `kind` is 1 for every display chain.
    ImageNode(Threading::BackgroundWorker& worker, int kind);
    // Drops the filter's handlers before the filter goes: no handler runs once this returns.
    ~ImageNode() override;
    ImageNode(const ImageNode&) = delete;
    ImageNode& operator=(const ImageNode&) = delete;

    std::shared_ptr<Pipeline::ISink> GetSink(std::size_t id) override;
    // Always NotFoundException "Node has no outputs.".
    std::shared_ptr<Pipeline::ISource> GetSource(std::size_t id) override;

    // Must be ImageNodeSettings (std::bad_cast otherwise, nothing changes).
    void SetSettings(const DataProcessing::ISettings& settings) override;
    const DataProcessing::ISettings& GetSettings() const override;

    std::shared_ptr<Threading::BasePresenter> GetPresenter() override;
    std::shared_ptr<Presenter::IPlotPresenter> GetScopePresenter() override;
    std::shared_ptr<ScopePresenter> GetScope() const { return m_scope; }

    // Connects the slot to the filter's metadata-changed signal (on the filter's thread).
    fastsignals::connection ConnectToMetadataChanged(
        fastsignals::function<void(const ATL::CComPtr<::MetadataLib::IMetadata>&)> slot);

    // The filter, for tests and benchmarks.
    Filters::OpenGlFilter& GetFilter() const { return *m_filter; }
    // Waits until the filter and the scope have handled everything received.
    void Flush();
    // The changed region since the last buffer change and the latest frame number.
    Imaging::rectangle<unsigned int> GetChangedRegion() const;
    long GetFrameNumber() const;
    // The buffer the filter made last (for a frame of another size) and the region changed in it
    // since, read together: for readers on other threads than the views' (which take the buffer
    // through the trait), while frames may still arrive.
    std::pair<std::shared_ptr<Types::SharedBuffer>, Imaging::rectangle<unsigned int>> GetShownBuffer() const;

private:
    void OnBufferChanged(const Imaging::size_2d<unsigned int>& size, Imaging::PixelType::type type);
    void OnImageData(const Filters::OpenGlImageData& data);
    // Shows the profile the retained-data filter holds (if any) in the scope.
    void ShowRetainedProfile();
    void ApplySettings();

    ImageNodeSettings m_settings;
    // The filter object and the same object as its class.
    ATL::CComPtr<Filters::IOpenGlFilter> m_filterObject;
    Filters::OpenGlFilter* m_filter = nullptr;
    mutable std::mutex m_regionMutex;   // the changed region, frame number and buffer, read by tests
    long m_frameNumber = 0;
    Imaging::rectangle<unsigned int> m_changedRegion{};
    std::shared_ptr<Types::SharedBuffer> m_shownBuffer;   // the trait's value, for GetShownBuffer
    // Input 2 is the scope filter's input; the retained-data filter behind it keeps the latest
    // profile, which each image-data call shows in the scope.
    ATL::CComPtr<Strainex::IScopeFilter> m_scopeFilter;
    ATL::CComPtr<Conduvia::IRetainedDataFilter> m_retainedData;
    std::shared_ptr<ScopePresenter> m_scope;
    Threading::ModelAttachment m_attachment;
    fastsignals::scoped_connection m_bufferConnection;
    fastsignals::scoped_connection m_imageDataConnection;
    fastsignals::scoped_connection m_refusedConnection;
    // The filter thread's: the last metadata object and its record.
    ATL::CComPtr<::MetadataLib::IMetadata> m_lastMetadata;
    std::unique_ptr<MetadataLib::Metadata> m_metadataRecord;
};

} // namespace Qyr::Oskel::ProcessingNetwork

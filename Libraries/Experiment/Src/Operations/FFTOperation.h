#pragma once
// FFTOperation: the Fourier transform of an image through the pipeline's FFT filters, offered as
// the folded FFT (the FFT filter's result), the unfolded FFT (unfold filter) and the converted,
// centred display image (conversion filter). A window with a tapering is applied before the
// transform; the windowing mode is editable through the settings presenter, and a change to
// another mode recomputes once.
//
// A windowing mode without a filter code (6 and above) is looked up before anything is stored:
// SetWindowingMode raises std::out_of_range "Cannot find key" and keeps the stored mode and the
// filter's window; a view edit to such a mode is put back to the previous value.

#include "ExperimentExport.h"
#include "Operations/Operation.h"
#include "Operations/SingleInput.h"
#include "Operations/TypedOutputs.h"

#include "presenters/OperationSettings.h"

#include <atlbase.h>
#include <fastsignals/signal.h>

#include <memory>

namespace Strainex {
struct IFftFilter;
struct IFftUnfoldFilter;
struct IFftConversionFilter;
} // namespace Strainex
namespace Conduvia {
struct IDecouplingQueueFilter;
}

namespace Qyr::Oskel::Threading {
class BackgroundWorker;
}

namespace Qyr::Oskel::DataProcessing {
class FrameRefusals;
class OperationSettings;
}

namespace Qyr::Oskel::DataModel {

// The FFT filter's window code of a mode: the same number for 0 to 5; std::out_of_range
// "Cannot find key" for any other.
EXPERIMENT_EXPORT int WindowingCode(Types::WindowingMode mode);

class EXPERIMENT_EXPORT FFTOperation : public Operation
{
public:
    FFTOperation(Experiment& experiment, Threading::BackgroundWorker& worker, Types::WindowingMode mode, double tapering);
    ~FFTOperation() override;

    // Connects the source to the FFT filter and the unfold filter to the folded output.
    IImageOutput& ConnectToUnfoldedFft(IImageOutput& source);
    // The same through a decoupling queue, with the conversion filter on the folded output.
    IImageOutput& ConnectToConvertedUnfoldedFftWithDecoupling(IImageOutput& source);
    // Feeds a stored folded FFT to the unfold filter.
    void LoadFoldedFft(IImageOutput& stored);

    IImageOutput& GetFoldedFftImageOutput() const { return *m_folded; }
    IImageOutput& GetUnfoldedFftImageOutput() const { return *m_unfolded; }
    IImageOutput& GetConvertedFftImageOutput() const { return *m_converted; }
    IImageOutput& GetImageOutput() const { return *m_unfolded; }

    Types::WindowingMode GetWindowingMode() const;
    bool IsWindowing() const;
    // 1.0 when the mode is 0 ("None"), else the tapering item's value.
    double GetTapering() const;
    void SetWindowingMode(Types::WindowingMode mode);
    // The windowing mode only, its description's flag set as given.
    std::unique_ptr<Types::OperationSettings> GetUserOperationSettings(bool flag) const;
    fastsignals::connection ConnectToComputeModeNeededSignal(fastsignals::function<void()> slot);
    DataProcessing::OperationSettings& GetOperationSettings() const { return *m_settings; }
    Strainex::IFftFilter* GetFftFilter() const { return m_fft.p; }

    void Disconnect() override;
    void UpdateProgress(const ProgressMap& progress) override;
    void Flush(bool flag) override;

private:
    IImageOutput& Connect(IImageOutput& source);
    IImageOutput& Unfold(IImageOutput& folded);
    IImageOutput& ConvertFft(IImageOutput& folded);
    void Decouple();
    void InitSettings(Threading::BackgroundWorker& worker, Types::WindowingMode mode, double tapering);
    void UpdateFilterSettings();
    void OnWindowingModeEdited(int previous);
    void Recompute();
    void Reconnect();
    void Wait();

    ATL::CComPtr<Strainex::IFftFilter> m_fft;
    ATL::CComPtr<Conduvia::IDecouplingQueueFilter> m_decoupling;
    ATL::CComPtr<Strainex::IFftUnfoldFilter> m_unfold;
    ATL::CComPtr<Strainex::IFftConversionFilter> m_conversion;
    std::unique_ptr<SingleInput<FFTOperation, IImageOutput>> m_input;
    std::unique_ptr<ImageOutput> m_folded;
    std::unique_ptr<ImageOutput> m_unfolded;
    std::unique_ptr<ImageOutput> m_converted;
    // The frames the filters refuse (a pixel type the FFT cannot transform) reach the experiment's
    // error signal with their reason.
    std::unique_ptr<DataProcessing::FrameRefusals> m_refusals;
    std::shared_ptr<DataProcessing::OperationSettings> m_settings;
    std::shared_ptr<fastsignals::signal<void()>> m_computeModeNeeded;
    fastsignals::scoped_connection m_reconnectConnection;
};

} // namespace Qyr::Oskel::DataModel

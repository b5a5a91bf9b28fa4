/*
 * Runs an image through a window and a Fourier transform and offers the folded, unfolded and
 * converted results as three outputs. The source feeds the FFT filter, either directly or through
 * a decoupling queue, and the unfold and conversion filters hang on the folded output. The
 * settings hold the windowing mode and the tapering; UpdateFilterSettings carries them to the FFT
 * filter. A mode edited in the view goes through OnWindowingModeEdited to Recompute, which sets
 * the window, emits the compute-mode signal and connects the source again.
 */
#include "Operations/FFTOperation.h"

#include "CheckedCoCreateInstance.h"
#include "FilterSettingTags.h"
#include "FrameRefusals.h"
#include "OperationSettings.h"
#include "Pipeline/PipelineEnds.h"

#include "ComErrors/HResultException.h"
#include "conduvia/Conduvia.h"
#include "strainex/NumericFilters.h"

#include <map>
#include <stdexcept>
#include <string>

namespace Qyr::Oskel::DataModel {

namespace FFTOperationDetail {

using ModeTag = Types::FftSettings::WindowingModeTag;
using TaperingTag = Types::FftSettings::TaperingTag;

// Also serves as the list of accepted modes: WindowingCode and OnWindowingModeEdited both treat a
// missing key as an unknown mode.
const std::map<Types::WindowingMode, int> g_windowingCodes{
    {Types::WindowingMode::None, 0},     {Types::WindowingMode::Hann, 1},  {Types::WindowingMode::Hamming, 2},
    {Types::WindowingMode::Bartlett, 3}, {Types::WindowingMode::Tukey, 4}, {Types::WindowingMode::BlackmanHarris, 5}};

// A template because the three filter interfaces are used only through methods of the same name.
// Callers pass the raw pointer (m_fft.p), since Filter* cannot be deduced from a CComPtr.
template <typename Filter>
std::shared_ptr<Pipeline::ISource> OutputOf(Filter* filter)
{
    ATL::CComPtr<Flumen::IPipelineSource> output;
    ThrowIfFailed(filter->get_Output(&output), "get_Output");
    return std::make_shared<Pipeline::ImagingPipelineSource>(output);
}

template <typename Filter>
std::shared_ptr<Pipeline::ImagingPipelineSink> InputOf(Filter* filter)
{
    ATL::CComPtr<Flumen::IPipelineInput> input;
    ThrowIfFailed(filter->get_Input(&input), "get_Input");
    return std::make_shared<Pipeline::ImagingPipelineSink>(input);
}

// Views an image output as its pipeline base, through which GetSource and ReconnectHandler are
// called.
IPipelineOutput& PipelineOf(IImageOutput& output)
{
    return output;
}

} // namespace FFTOperationDetail

int WindowingCode(Types::WindowingMode mode)
{
    const auto it = FFTOperationDetail::g_windowingCodes.find(mode);
    if (it == FFTOperationDetail::g_windowingCodes.end())
        throw std::out_of_range("Cannot find key");
    return it->second;
}

FFTOperation::FFTOperation(Experiment& experiment, Threading::BackgroundWorker& worker, Types::WindowingMode mode,
                           double tapering)
    : Operation(experiment)
{
    m_fft = CheckedCoCreateInstance<Strainex::IFftFilter>(Strainex::CLSID_FftFilter);
    m_unfold = CheckedCoCreateInstance<Strainex::IFftUnfoldFilter>(Strainex::CLSID_FftUnfoldFilter);
    m_conversion = CheckedCoCreateInstance<Strainex::IFftConversionFilter>(Strainex::CLSID_FftConversionFilter);
    m_input = std::make_unique<SingleInput<FFTOperation, IImageOutput>>(*this);
    m_settings = std::make_shared<DataProcessing::OperationSettings>();
    m_computeModeNeeded = std::make_shared<fastsignals::signal<void()>>();
    m_folded = std::make_unique<ImageOutput>(*this, FFTOperationDetail::OutputOf(m_fft.p));
    m_unfolded = std::make_unique<ImageOutput>(*this, FFTOperationDetail::OutputOf(m_unfold.p));
    m_converted = std::make_unique<ImageOutput>(*this, FFTOperationDetail::OutputOf(m_conversion.p));
    // The callback uses this object, so the destructor drops m_refusals before the other members.
    m_refusals = std::make_unique<DataProcessing::FrameRefusals>([this](const std::string& reason) { TriggerError(reason); });
    m_refusals->Watch(m_fft);
    m_refusals->Watch(m_unfold);
    m_refusals->Watch(m_conversion);
    InitSettings(worker, mode, tapering);
}

FFTOperation::~FFTOperation()
{
    m_refusals.reset();
    if (m_input->IsConnected())
        m_input->Disconnect();
    m_reconnectConnection.disconnect();
    m_computeModeNeeded.reset();
    m_settings.reset();
    m_converted.reset();
    m_unfolded.reset();
    m_folded.reset();
    m_input.reset();
    m_conversion.Release();
    m_unfold.Release();
    m_decoupling.Release();
    m_fft.Release();
}

void FFTOperation::InitSettings(Threading::BackgroundWorker& worker, Types::WindowingMode mode, double tapering)
{
    // Called for its exception alone: an unknown mode must not reach the settings.
    WindowingCode(mode);
    // Checked here, whatever the mode: a later switch to a window would hand it to the filter.
    if (!(tapering > 0.0 && tapering <= 1.0))
        throw std::invalid_argument("The FFT's tapering is a fraction above 0 and at most 1, got " + std::to_string(tapering) + ".");
    m_settings->SetValue<FFTOperationDetail::ModeTag>(static_cast<int>(mode));
    m_settings->SetValue<FFTOperationDetail::TaperingTag>(tapering);
    UpdateFilterSettings();
    m_settings->SetModelSink(worker);
    // Connected after the initial values are stored, so storing them does not start a
    // recomputation.
    m_settings->ConnectItemChanged<FFTOperationDetail::ModeTag>(
        [this](Types::ISettingItem* const& item, const std::any& previous) {
            if (!item || item->ValueEquals(previous))
                return;
            // The pointer form of any_cast gives null instead of throwing; a previous value that
            // is not an int counts as 0, the mode None.
            const auto* before = std::any_cast<int>(&previous);
            OnWindowingModeEdited(before ? *before : 0);
        });
}

void FFTOperation::OnWindowingModeEdited(int previous)
{
    // The settings already hold the edited mode here, which is why the old one comes as an
    // argument. For an edit from 2 to 7, 7 has no code, so 2 is stored again and the error is
    // raised.
    if (FFTOperationDetail::g_windowingCodes.count(GetWindowingMode()) == 0)
    {
        // No filter takes this mode: the view gets the previous one back and nothing is recomputed.
        m_settings->SetValue<FFTOperationDetail::ModeTag>(previous);
        TriggerError("Cannot find key");
        return;
    }
    Recompute();
}

Types::WindowingMode FFTOperation::GetWindowingMode() const
{
    // The stored number is not checked, so a mode without a filter code can be returned;
    // OnWindowingModeEdited depends on seeing it.
    const auto* item = m_settings->FindItem<FFTOperationDetail::ModeTag>();
    return Types::WindowingMode{item ? item->Get() : 0};
}

bool FFTOperation::IsWindowing() const
{
    return GetWindowingMode() != Types::WindowingMode::None;
}

double FFTOperation::GetTapering() const
{
    // The stored tapering is kept while no window is set: with 0.25 stored, None gives 1.0, and a
    // later switch to Tukey gives 0.25 again.
    if (!IsWindowing())
        return 1.0;
    const auto* item = m_settings->FindItem<FFTOperationDetail::TaperingTag>();
    return item ? item->Get() : 1.0;
}

void FFTOperation::SetWindowingMode(Types::WindowingMode mode)
{
    WindowingCode(mode);
    m_settings->SetValue<FFTOperationDetail::ModeTag>(static_cast<int>(mode));
    UpdateFilterSettings();
}

void FFTOperation::UpdateFilterSettings()
{
    // The lookup can throw, and does so before the filter is touched. Hann with a tapering of 0.5
    // becomes SetWindow(1, 0.5); None becomes SetWindow(0, 1.0).
    const int code = WindowingCode(GetWindowingMode());
    ThrowIfFailed(m_fft->SetWindow(code, GetTapering()), "IFftFilter::SetWindow");
}

std::unique_ptr<Types::OperationSettings> FFTOperation::GetUserOperationSettings(bool flag) const
{
    auto list = std::make_unique<Types::OperationSettings>(m_settings->Presenter());
    auto description = Types::SettingDescriptions::WindowingMode();
    description.flag = flag;
    list->AddSettingItem(
        std::make_unique<Types::SettingItem<FFTOperationDetail::ModeTag>>(static_cast<int>(GetWindowingMode()), description));
    return list;
}

fastsignals::connection FFTOperation::ConnectToComputeModeNeededSignal(fastsignals::function<void()> slot)
{
    return m_computeModeNeeded->connect(std::move(slot));
}

IImageOutput& FFTOperation::ConnectToUnfoldedFft(IImageOutput& source)
{
    return Unfold(Connect(source));
}

IImageOutput& FFTOperation::ConnectToConvertedUnfoldedFftWithDecoupling(IImageOutput& source)
{
    // Must precede Connect, which chooses its route by whether the queue exists. The queue then
    // stays until the destructor, so later reconnections pass through it as well.
    Decouple();
    return ConvertFft(Connect(source));
}

IImageOutput& FFTOperation::Connect(IImageOutput& source)
{
    m_input->ThrowIfConnected();
    if (!m_decoupling)
    {
        m_input->Connect(source, FFTOperationDetail::InputOf(m_fft.p));
        return *m_folded;
    }
    m_reconnectConnection = FFTOperationDetail::PipelineOf(source).ReconnectHandler([this](const SourcePointer&) { Wait(); });
    ATL::CComPtr<Flumen::IPipelineInput> fftInput;
    ThrowIfFailed(m_fft->get_Input(&fftInput), "IFftFilter::get_Input");
    ATL::CComPtr<Flumen::IPipelineSource> queued;
    ThrowIfFailed(m_decoupling->get_Output(&queued), "IDecouplingQueueFilter::get_Output");
    // The FFT filter is joined to the queue before the source is, so the path behind the queue is
    // complete when the source is connected.
    ThrowIfFailed(fftInput->Connect(queued), "IPipelineInput::Connect");
    m_input->Connect(source, FFTOperationDetail::InputOf(m_decoupling.p));
    Wait();
    return *m_folded;
}

IImageOutput& FFTOperation::Unfold(IImageOutput& folded)
{
    // A folded output without a source is passed over and the unfolded output still returned,
    // whereas ConvertFft throws in that case.
    if (auto source = FFTOperationDetail::PipelineOf(folded).GetSource())
    {
        auto sink = FFTOperationDetail::InputOf(m_unfold.p);
        sink->Disconnect();
        sink->Connect(*source);
    }
    return *m_unfolded;
}

IImageOutput& FFTOperation::ConvertFft(IImageOutput& folded)
{
    auto sink = FFTOperationDetail::InputOf(m_conversion.p);
    sink->Disconnect();
    auto source = FFTOperationDetail::PipelineOf(folded).GetSource();
    if (!source)
        throw Pipeline::InvalidPipelineSourceCastException();
    sink->Connect(*source);
    return *m_converted;
}

void FFTOperation::LoadFoldedFft(IImageOutput& stored)
{
    // Bypasses the FFT filter, so neither the window nor the tapering affects a stored FFT.
    if (auto source = FFTOperationDetail::PipelineOf(stored).GetSource())
        FFTOperationDetail::InputOf(m_unfold.p)->Connect(*source);
}

void FFTOperation::Decouple()
{
    if (m_decoupling)
        return;
    m_decoupling = CheckedCoCreateInstance<Conduvia::IDecouplingQueueFilter>(Conduvia::CLSID_DecouplingQueueFilter);
    ThrowIfFailed(m_decoupling->Start(), "IDecouplingQueueFilter::Start");
}

void FFTOperation::Recompute()
{
    // The filter must have the new window before the source is connected again, and slots of the
    // signal run between the two.
    UpdateFilterSettings();
    (*m_computeModeNeeded)();
    Reconnect();
}

void FFTOperation::Reconnect()
{
    if (!m_input->IsConnected())
        return;
    // Fetched while the input is still connected. The Disconnect that follows is required, as
    // Connect throws on a connected input. The unfold and conversion filters need no new
    // connection because they hang on the FFT filter's output, which stays the same.
    IImageOutput& source = m_input->GetSource();
    m_input->Disconnect();
    m_reconnectConnection.disconnect();
    Connect(source);
}

void FFTOperation::Wait()
{
    // Without a queue there is nothing to wait for, so Flush does nothing on the direct route.
    if (m_decoupling)
        ThrowIfFailed(m_decoupling->Wait(), "IDecouplingQueueFilter::Wait");
}

void FFTOperation::Disconnect()
{
    if (m_input->IsConnected())
    {
        m_input->Disconnect();
        m_reconnectConnection.disconnect();
    }
}

void FFTOperation::UpdateProgress(const ProgressMap& progress)
{
    m_folded->UpdateProgress(progress);
}

void FFTOperation::Flush(bool)
{
    Wait();
}

} // namespace Qyr::Oskel::DataModel

/*
 * Computes Gaussian and averaging taps and runs four image filters on COM filter objects. A
 * filter's constructor creates its objects, fills in missing settings and connects a change
 * handler for each. An edit then reaches OnItemChanged, which emits the compute-mode switch and
 * calls ApplySettings, where the value is checked and written to the filter objects. Connect links
 * a source to those objects and returns their output, so filters can be chained. The settings in
 * the base class are the state that all of this shares, and they are never null.
 */
#include "ImageFilter.h"

#include "CheckedCoCreateInstance.h"
#include "FrameRefusals.h"
#include "Pipeline/PipelineEnds.h"

#include "ComErrors/HResultException.h"
#include "strainex/NumericFilters.h"

#include <oleauto.h>

#include <cmath>
#include <cstring>
#include <sstream>
#include <stdexcept>

namespace Qyr::Oskel::DataProcessing {

namespace ImageFilterDetail {

// Stream formatting keeps six significant digits and drops trailing zeros: 0.05 reads "0.05" and
// 1e-9 reads "1e-09", where std::to_string would give "0.050000" and "0.000000".
std::string Number(double value)
{
    std::ostringstream text;
    text << value;
    return text.str();
}

// The reason a kernel argument gives no kernel, or empty when it gives one of `taps` taps.
std::string KernelArgumentRefusal(const char* what, double value, double taps)
{
    if (!std::isfinite(value) || value < 0.0)
        return std::string(what) + " " + Number(value) + " is not a finite, non-negative number";
    // The tap count arrives as a double, so a huge argument is refused here before a caller
    // narrows the count to an integer.
    if (taps > static_cast<double>(MaxKernelTaps))
        return std::string(what) + " " + Number(value) + " gives a kernel of more than " +
               std::to_string(MaxKernelTaps) + " taps";
    return {};
}

// Runs a kernel builder; a refused argument is raised again naming the setting.
template <typename Build>
std::vector<float> BuildForSetting(const std::string& setting, Build build)
{
    try
    {
        return build();
    }
    catch (const std::invalid_argument& error)
    {
        // A sigma of -1 reads: Image filter setting "Sigma" refused: CreateGaussianKernel: sigma
        // -1 is not a finite, non-negative number. Exceptions of other types pass through
        // unchanged.
        throw std::invalid_argument("Image filter setting \"" + setting + "\" refused: " + error.what());
    }
}

void CheckFraction(const std::string& setting, double value)
{
    // Written as a negated range test so that NaN, for which both comparisons are false, is
    // refused too. The bounds 0 and 1 themselves pass.
    if (!(value >= 0.0 && value <= 1.0))
        throw std::invalid_argument("Image filter setting \"" + setting + "\" refused: " + Number(value) +
                                    " is not a fraction from 0 to 1");
}

std::shared_ptr<Pipeline::ISource> SourceOver(Flumen::IPipelineSource* output)
{
    return std::make_shared<Pipeline::ImagingPipelineSource>(output);
}

// Works for any filter object with a get_Input. Callers pass the raw pointer (m_filter.p), because
// Filter* cannot be deduced from a CComPtr.
template <typename Filter>
std::shared_ptr<Pipeline::ImagingPipelineSink> InputOf(Filter* filter)
{
    ATL::CComPtr<Flumen::IPipelineInput> input;
    ThrowIfFailed(filter->get_Input(&input), "get_Input");
    return std::make_shared<Pipeline::ImagingPipelineSink>(input);
}

template <typename Filter>
std::shared_ptr<Pipeline::ISource> OutputOf(Filter* filter)
{
    ATL::CComPtr<Flumen::IPipelineSource> output;
    ThrowIfFailed(filter->get_Output(&output), "get_Output");
    return SourceOver(output);
}

template <typename Filter>
void DisconnectInput(Filter* filter)
{
    ATL::CComPtr<Flumen::IPipelineInput> input;
    ThrowIfFailed(filter->get_Input(&input), "get_Input");
    ThrowIfFailed(input->Disconnect(), "IPipelineInput::Disconnect");
}

template <typename Filter>
bool EnabledOf(Filter* filter)
{
    VARIANT_BOOL enabled = VARIANT_FALSE;
    ThrowIfFailed(filter->get_Enabled(&enabled), "get_Enabled");
    // VARIANT_TRUE is -1, so the flag is compared with 0 and not with 1.
    return enabled != 0;
}

// The pin collection hands out IDispatch pointers, so the pin has to be queried for its input
// interface before it can be wrapped. HighPassFilter uses index 0 for the image and index 1 for
// its blur.
std::shared_ptr<Pipeline::ImagingPipelineSink> ArithmeticInput(Strainex::IImageArithmeticFilter* filter, LONG index)
{
    ATL::CComPtr<Flumen::IPipelinePins> pins;
    ThrowIfFailed(filter->get_Inputs(&pins), "IImageArithmeticFilter::get_Inputs");
    ATL::CComPtr<IDispatch> pin;
    ThrowIfFailed(pins->get_Item(index, &pin), "IPipelinePins::get_Item");
    ATL::CComPtr<Flumen::IPipelineInput> input;
    ThrowIfFailed(pin->QueryInterface(__uuidof(Flumen::IPipelineInput), reinterpret_cast<void**>(&input)),
                  "IPipelineInput");
    return std::make_shared<Pipeline::ImagingPipelineSink>(input);
}

} // namespace ImageFilterDetail

// ---- kernels ------------------------------------------------------------------------------------

std::vector<float> CreateGaussianKernel(double sigma, bool normalise)
{
    // Sigma 1.0 gives 4.5, so radius 4 and 9 taps; sigma 20 gives 80.5, so radius 80 and 161 taps.
    // The limit of 4097 taps means radius 2048, which any sigma below 512.125 keeps.
    const double radiusValue = 4.0 * sigma + 0.5;
    const auto refusal = ImageFilterDetail::KernelArgumentRefusal("sigma", sigma, 2.0 * std::trunc(radiusValue) + 1.0);
    if (!refusal.empty())
        throw std::invalid_argument("CreateGaussianKernel: " + refusal);
    // Converted only after the check above: casting a NaN or an out-of-range double to an integer
    // is undefined.
    const auto radius = static_cast<std::int32_t>(radiusValue);
    std::vector<float> taps(static_cast<std::size_t>(2 * radius + 1), 0.0f);
    taps[static_cast<std::size_t>(radius)] = 1.0f;
    float sum = 1.0f;
    // Sigma 0 makes this minus infinity, but the radius is then 0 and the loop that uses it does
    // not run.
    const double factor = -0.5 / (sigma * sigma);
    for (std::int32_t i = 1; i <= radius; ++i)
    {
        // The product i * i stays within 32 bits, since i is at most 2048 here.
        const auto t = static_cast<float>(std::exp(static_cast<double>(i * i) * factor));
        taps[static_cast<std::size_t>(radius - i)] = t;
        taps[static_cast<std::size_t>(radius + i)] = t;
        // Each value counts twice, for its left and right tap. With sigma 1.0 the sum comes to
        // about 2.5066, so the centre tap normalises to about 0.3989.
        sum += 2.0f * t;
    }
    if (normalise)
        for (auto& tap : taps)
            tap /= sum;
    return taps;
}

std::vector<float> CreateAverageKernel(double size, bool normalise)
{
    // Size 4 gives half 1.5 and 5 taps: 0.5, 1, 1, 1, 0.5, which add up to 4 and normalise to
    // 0.125, 0.25, 0.25, 0.25, 0.125. Size 3 gives half 1 and three equal taps with no fraction.
    const double half = (size - 1.0) / 2.0;
    const double count = size <= 1.0 ? 1.0 : 2.0 * std::ceil(half) + 1.0;
    const auto refusal = ImageFilterDetail::KernelArgumentRefusal("size", size, count);
    if (!refusal.empty())
        throw std::invalid_argument("CreateAverageKernel: " + refusal);
    // Sizes from 0 to 1 give a single tap: 1 when normalised, which leaves the image as it is,
    // otherwise the size itself. Negative sizes were refused above.
    if (size <= 1.0)
        return {normalise ? 1.0f : static_cast<float>(size)};
    const auto n = static_cast<std::size_t>(count);
    const std::size_t centre = n / 2;
    std::vector<float> taps(n, 0.0f);
    taps[centre] = 1.0f;
    const auto halfFloat = static_cast<float>(half);
    const float whole = std::floor(halfFloat);
    const float fraction = halfFloat - whole;
    const auto w = static_cast<std::size_t>(whole);
    // The bound by centre keeps centre - i from wrapping below zero and centre + i inside the
    // vector.
    for (std::size_t i = 1; i <= w && i <= centre; ++i)
    {
        taps[centre - i] = 1.0f;
        taps[centre + i] = 1.0f;
    }
    // Without a fraction the outermost taps were already set to 1 by the loop and must not be
    // overwritten with 0.
    if (fraction > 0.0f)
    {
        taps.front() = fraction;
        taps.back() = fraction;
    }
    // The taps add up to the size, so dividing by it gives a sum of 1 without adding them up.
    if (normalise)
        for (auto& tap : taps)
            tap /= static_cast<float>(size);
    return taps;
}

IKernel::~IKernel() = default;

void SeparableKernel::SetValues(const std::vector<float>& values)
{
    if (&values != &m_taps)
        m_taps = values;
}

std::pair<std::int32_t, std::int32_t> SeparableKernel::GetSize() const
{
    const auto n = static_cast<std::int32_t>(m_taps.size());
    return {n, n};
}

// Row by row, n × n values for n taps; a kernel without taps gives an empty matrix and the size 0
// × 0.
std::vector<float> SeparableKernel::GetMatrix() const
{
    std::vector<float> matrix;
    matrix.reserve(m_taps.size() * m_taps.size());
    for (const float row : m_taps)
        for (const float column : m_taps)
            matrix.push_back(row * column);
    return matrix;
}

// Only the 1-D taps are handed over, as a zero-based SAFEARRAY of floats; the n × n matrix is not
// sent.
HRESULT SeparableKernel::ApplyTo(Strainex::IKernelConvolutionFilter* filter) const
{
    SAFEARRAY* array = SafeArrayCreateVector(VT_R4, 0, static_cast<ULONG>(m_taps.size()));
    if (!array)
        ThrowIfFailed(E_OUTOFMEMORY, "SafeArrayCreateVector");
    // Frees the array on every way out, including the exceptions raised below.
    struct Destroy
    {
        SAFEARRAY* array;
        ~Destroy() { SafeArrayDestroy(array); }
    } destroy{array};
    void* data = nullptr;
    ThrowIfFailed(SafeArrayAccessData(array, &data), "SafeArrayAccessData");
    // An empty vector's data pointer may be null, which memcpy does not allow even for zero bytes.
    if (!m_taps.empty())
        std::memcpy(data, m_taps.data(), m_taps.size() * sizeof(float));
    const HRESULT hr = filter->put_Kernel(array);
    // Unlocked before the result is checked, because SafeArrayDestroy refuses an array that is
    // still locked and the exception would then leak it.
    SafeArrayUnaccessData(array);
    ThrowIfFailed(hr, "IKernelConvolutionFilter::put_Kernel");
    return hr;
}

// The copy has its own taps. The filters clone the kernel they are given, so the caller's may
// change or go away afterwards.
std::unique_ptr<IKernel> SeparableKernel::Clone() const
{
    return std::make_unique<SeparableKernel>(m_taps);
}

// ---- ImageFilter --------------------------------------------------------------------------------

ImageFilter::ImageFilter(std::unique_ptr<OperationSettings> settings)
    : m_computeModeSwitch(std::make_shared<ComputeModeSwitchSignal>())
    , m_settings(settings ? std::move(settings) : std::make_unique<OperationSettings>())
{
}

ImageFilter::~ImageFilter() = default;

// Null keeps the current settings and just applies them again. New settings are stored before
// ApplySettings checks them, so they stay in place even when a value is refused and the filter
// objects keep their old one.
void ImageFilter::SetSettings(std::unique_ptr<OperationSettings> settings)
{
    if (settings && settings.get() != m_settings.get())
        m_settings = std::move(settings);
    ApplySettings();
}

// The sink belongs to the current settings object and is not carried over to one that SetSettings
// takes later.
void ImageFilter::SetModelSink(Threading::BackgroundWorker& worker)
{
    m_settings->SetModelSink(worker);
}

// The signal belongs to the filter and not to its settings, so connections outlast a SetSettings.
fastsignals::connection ImageFilter::ConnectComputeModeSwitch(fastsignals::function<void()> slot)
{
    return m_computeModeSwitch->connect(std::move(slot));
}

std::unique_ptr<Types::OperationSettings> ImageFilter::NewUserSettings() const
{
    return std::make_unique<Types::OperationSettings>(m_settings->Presenter());
}

void ImageFilter::OnItemChanged(Types::ISettingItem* item, const std::any& previous)
{
    // An edit that leaves the value as it was neither emits the switch nor rewrites the filter
    // objects.
    if (!item || item->ValueEquals(previous))
        return;
    (*m_computeModeSwitch)();
    ApplySettings();
}

// ---- KernelFilter -------------------------------------------------------------------------------

KernelFilter::KernelFilter(std::unique_ptr<OperationSettings> settings, const IKernel& kernel)
    : ImageFilter(std::move(settings))
    , m_kernel(kernel.Clone())
{
    // The given kernel is written at once. The settings' taps cannot be computed yet, because
    // CreateKernelValues is pure virtual until the derived object is under construction; the
    // derived constructors apply them or keep this kernel.
    m_filter = CheckedCoCreateInstance<Strainex::IKernelConvolutionFilter>(Strainex::CLSID_KernelConvolutionFilter);
    m_kernel->ApplyTo(m_filter);
}

KernelFilter::~KernelFilter()
{
    m_filter.Release();
    m_kernel.reset();
}

void KernelFilter::ReportRefusalsTo(FrameRefusals& refusals)
{
    refusals.Watch(m_filter);
}

// With a null input nothing is linked, but the output is still returned, so the stages behind can
// be connected first.
std::shared_ptr<Pipeline::ISource> KernelFilter::Connect(const std::shared_ptr<Pipeline::ISource>& input)
{
    auto sink = ImageFilterDetail::InputOf(m_filter.p);
    if (input)
        sink->Connect(*input);
    return ImageFilterDetail::OutputOf(m_filter.p);
}

std::shared_ptr<Pipeline::ISource> KernelFilter::GetOutput()
{
    return ImageFilterDetail::OutputOf(m_filter.p);
}

std::shared_ptr<Pipeline::ISink> KernelFilter::GetInput()
{
    return ImageFilterDetail::InputOf(m_filter.p);
}

void KernelFilter::Disconnect()
{
    ImageFilterDetail::DisconnectInput(m_filter.p);
}

void KernelFilter::SetEnabled(bool enabled)
{
    ThrowIfFailed(m_filter->put_Enabled(enabled ? VARIANT_TRUE : VARIANT_FALSE), "IKernelConvolutionFilter::put_Enabled");
}

bool KernelFilter::IsEnabled()
{
    return ImageFilterDetail::EnabledOf(m_filter.p);
}

// The taps come from the derived class's CreateKernelValues. They go into m_kernel as well as the
// filter object, so that GetKernel shows what was last applied.
void KernelFilter::ApplySettings()
{
    const auto taps = CreateKernelValues();
    m_kernel->SetValues(taps);
    m_kernel->ApplyTo(m_filter);
}

// Refers to the filter's own kernel: valid while the filter lives, with values that change at the
// next ApplySettings.
const IKernel& KernelFilter::GetKernel() const
{
    return *m_kernel;
}

// ---- BlurKernelFilter ---------------------------------------------------------------------------

BlurKernelFilter::BlurKernelFilter(std::unique_ptr<OperationSettings> settings)
    : KernelFilter(std::move(settings), SeparableKernel())
{
    BlurKernelFilter::InitializeSettings();
    BlurKernelFilter::ApplySettings();
}

BlurKernelFilter::BlurKernelFilter(std::unique_ptr<OperationSettings> settings, const IKernel& kernel)
    : KernelFilter(std::move(settings), kernel)
{
    // The settings are not applied here, so the given kernel stays in use until a setting changes
    // or ApplySettings is called. Nothing compares it with sigma.
    BlurKernelFilter::InitializeSettings();
}

void BlurKernelFilter::InitializeSettings()
{
    using Tag = Types::BlurKernelFilterSettings::SigmaTag;
    // A sigma that came with the settings is kept. The default is set before the handler is
    // connected, so setting it does not trigger an apply.
    if (!GetSettings().FindItem<Tag>())
        GetSettings().SetValue<Tag>(1.0);
    FollowSetting<Tag>();
}

// Builds a separate list with copies of the items; a setting the filter lacks is left out.
std::unique_ptr<Types::OperationSettings> BlurKernelFilter::GetUserOperationSettings(bool flag) const
{
    auto list = NewUserSettings();
    AddUserItem<Types::BlurKernelFilterSettings::SigmaTag>(*list, flag);
    return list;
}

std::vector<float> BlurKernelFilter::CreateKernelValues() const
{
    // The fallback is needed after SetSettings, which may bring settings without this item; it
    // matches the default of InitializeSettings.
    const double sigma = ValueOf<Types::BlurKernelFilterSettings::SigmaTag>(1.0);
    return ImageFilterDetail::BuildForSetting("Sigma", [sigma] { return CreateGaussianKernel(sigma, true); });
}

// ---- MeanKernelFilter ---------------------------------------------------------------------------

MeanKernelFilter::MeanKernelFilter(std::unique_ptr<OperationSettings> settings)
    : KernelFilter(std::move(settings), SeparableKernel())
{
    MeanKernelFilter::InitializeSettings();
    MeanKernelFilter::ApplySettings();
}

MeanKernelFilter::MeanKernelFilter(std::unique_ptr<OperationSettings> settings, const IKernel& kernel)
    : KernelFilter(std::move(settings), kernel)
{
    MeanKernelFilter::InitializeSettings();
}

void MeanKernelFilter::InitializeSettings()
{
    using Tag = Types::MeanKernelFilterSettings::KernelSizeTag;
    if (!GetSettings().FindItem<Tag>())
        GetSettings().SetValue<Tag>(3);
    FollowSetting<Tag>();
}

std::unique_ptr<Types::OperationSettings> MeanKernelFilter::GetUserOperationSettings(bool flag) const
{
    auto list = NewUserSettings();
    AddUserItem<Types::MeanKernelFilterSettings::KernelSizeTag>(*list, flag);
    return list;
}

std::vector<float> MeanKernelFilter::CreateKernelValues() const
{
    // The default of 3 gives three taps of 1/3. An even size gets half-weight ends, so the kernel
    // stays centred on the pixel.
    const auto size = static_cast<double>(ValueOf<Types::MeanKernelFilterSettings::KernelSizeTag>(3));
    return ImageFilterDetail::BuildForSetting("Kernel size", [size] { return CreateAverageKernel(size, true); });
}

// ---- WienerFilter -------------------------------------------------------------------------------

WienerFilter::WienerFilter(std::unique_ptr<OperationSettings> settings)
    : ImageFilter(std::move(settings))
{
    // Must exist before InitializeSettings, which ends by writing both values to it. A given value
    // outside 0 to 1 therefore makes the constructor throw.
    m_filter = CheckedCoCreateInstance<Strainex::IRadialWienerFilter>(Strainex::CLSID_RadialWienerFilter);
    WienerFilter::InitializeSettings();
}

WienerFilter::~WienerFilter()
{
    m_filter.Release();
}

void WienerFilter::ReportRefusalsTo(FrameRefusals& refusals)
{
    refusals.Watch(m_filter);
}

std::shared_ptr<Pipeline::ISource> WienerFilter::Connect(const std::shared_ptr<Pipeline::ISource>& input)
{
    // Applied before linking, so a refused value raises while the connections are still untouched.
    ApplySettings();
    auto sink = ImageFilterDetail::InputOf(m_filter.p);
    if (input)
        sink->Connect(*input);
    return ImageFilterDetail::OutputOf(m_filter.p);
}

std::shared_ptr<Pipeline::ISource> WienerFilter::GetOutput()
{
    return ImageFilterDetail::OutputOf(m_filter.p);
}

std::shared_ptr<Pipeline::ISink> WienerFilter::GetInput()
{
    return ImageFilterDetail::InputOf(m_filter.p);
}

void WienerFilter::Disconnect()
{
    ImageFilterDetail::DisconnectInput(m_filter.p);
}

void WienerFilter::SetEnabled(bool enabled)
{
    ThrowIfFailed(m_filter->put_Enabled(enabled ? VARIANT_TRUE : VARIANT_FALSE), "IRadialWienerFilter::put_Enabled");
}

bool WienerFilter::IsEnabled()
{
    return ImageFilterDetail::EnabledOf(m_filter.p);
}

void WienerFilter::InitializeSettings()
{
    using Highest = Types::WienerFilterSettings::HighestFrequencyTag;
    using Edge = Types::WienerFilterSettings::EdgeSmoothingTag;
    if (!GetSettings().FindItem<Highest>())
        GetSettings().SetValue<Highest>(0.8);
    if (!GetSettings().FindItem<Edge>())
        GetSettings().SetValue<Edge>(0.05);
    FollowSetting<Highest>();
    FollowSetting<Edge>();
    ApplySettings();
}

std::unique_ptr<Types::OperationSettings> WienerFilter::GetUserOperationSettings(bool flag) const
{
    auto list = NewUserSettings();
    AddUserItem<Types::WienerFilterSettings::HighestFrequencyTag>(*list, flag);
    AddUserItem<Types::WienerFilterSettings::EdgeSmoothingTag>(*list, flag);
    return list;
}

// With highest frequency 0.8 and edge smoothing 1.2 the second check raises, and the 0.8 is not
// written either.
void WienerFilter::ApplySettings()
{
    const double highest = ValueOf<Types::WienerFilterSettings::HighestFrequencyTag>(0.8);
    const double edge = ValueOf<Types::WienerFilterSettings::EdgeSmoothingTag>(0.05);
    ImageFilterDetail::CheckFraction("Highest frequency", highest);
    ImageFilterDetail::CheckFraction("Edge smoothing", edge);
    ThrowIfFailed(m_filter->put_HighestFrequency(highest), "IRadialWienerFilter::put_HighestFrequency");
    ThrowIfFailed(m_filter->put_EdgeSmoothing(edge), "IRadialWienerFilter::put_EdgeSmoothing");
}

// ---- HighPassFilter -----------------------------------------------------------------------------

HighPassFilter::HighPassFilter(std::unique_ptr<OperationSettings> settings)
    : HighPassFilter(std::move(settings), SeparableKernel())
{
}

// The other constructor comes through here with an empty kernel. InitializeSettings applies the
// settings, so both filter objects and m_kernel have to be in place before it; the taps are
// replaced before the kernel is first written.
HighPassFilter::HighPassFilter(std::unique_ptr<OperationSettings> settings, const IKernel& kernel)
    : ImageFilter(std::move(settings))
{
    m_convolution = CheckedCoCreateInstance<Strainex::IKernelConvolutionFilter>(Strainex::CLSID_KernelConvolutionFilter);
    m_arithmetic = CheckedCoCreateInstance<Strainex::IImageArithmeticFilter>(Strainex::CLSID_ImageArithmeticFilter);
    m_kernel = kernel.Clone();
    HighPassFilter::InitializeSettings();
}

HighPassFilter::~HighPassFilter()
{
    // The subtraction is released before the blur that feeds it.
    m_kernel.reset();
    m_arithmetic.Release();
    m_convolution.Release();
}

void HighPassFilter::ReportRefusalsTo(FrameRefusals& refusals)
{
    refusals.Watch(m_convolution);
    refusals.Watch(m_arithmetic);
}

// The input feeds two branches: the convolution, and input 0 of the arithmetic filter. The blurred
// result goes to input 1. Swapping the two would turn the sign of the difference. With a null
// input only the inner link from blur to input 1 is made.
std::shared_ptr<Pipeline::ISource> HighPassFilter::Connect(const std::shared_ptr<Pipeline::ISource>& input)
{
    auto blurInput = ImageFilterDetail::InputOf(m_convolution.p);
    if (input)
        blurInput->Connect(*input);
    auto pin0 = ImageFilterDetail::ArithmeticInput(m_arithmetic, 0);
    auto pin1 = ImageFilterDetail::ArithmeticInput(m_arithmetic, 1);
    if (input)
        pin0->Connect(*input);
    auto blurred = ImageFilterDetail::OutputOf(m_convolution.p);
    pin1->Connect(*blurred);
    return ImageFilterDetail::OutputOf(m_arithmetic.p);
}

std::shared_ptr<Pipeline::ISource> HighPassFilter::GetOutput()
{
    return ImageFilterDetail::OutputOf(m_arithmetic.p);
}

std::shared_ptr<Pipeline::ISink> HighPassFilter::GetInput()
{
    return ImageFilterDetail::InputOf(m_convolution.p);
}

// Undoes the inner link between blur and subtraction as well, so Connect is needed to restore it.
void HighPassFilter::Disconnect()
{
    ImageFilterDetail::DisconnectInput(m_convolution.p);
    ImageFilterDetail::ArithmeticInput(m_arithmetic, 0)->Disconnect();
    ImageFilterDetail::ArithmeticInput(m_arithmetic, 1)->Disconnect();
}

// Both objects have to switch together, as IsEnabled reports true only when both are on. If the
// second call fails, the convolution has already been switched.
void HighPassFilter::SetEnabled(bool enabled)
{
    const VARIANT_BOOL value = enabled ? VARIANT_TRUE : VARIANT_FALSE;
    ThrowIfFailed(m_convolution->put_Enabled(value), "IKernelConvolutionFilter::put_Enabled");
    ThrowIfFailed(m_arithmetic->put_Enabled(value), "IImageArithmeticFilter::put_Enabled");
}

bool HighPassFilter::IsEnabled()
{
    return ImageFilterDetail::EnabledOf(m_convolution.p) && ImageFilterDetail::EnabledOf(m_arithmetic.p);
}

void HighPassFilter::InitializeSettings()
{
    using Tag = Types::HighPassFilterSettings::SigmaTag;
    if (!GetSettings().FindItem<Tag>())
        GetSettings().SetValue<Tag>(20.0);
    FollowSetting<Tag>();
    // Applies the settings itself, unlike the kernel filters' versions, which leave that to the
    // constructor.
    ApplySettings();
}

std::unique_ptr<Types::OperationSettings> HighPassFilter::GetUserOperationSettings(bool flag) const
{
    auto list = NewUserSettings();
    AddUserItem<Types::HighPassFilterSettings::SigmaTag>(*list, flag);
    return list;
}

void HighPassFilter::ApplySettings()
{
    const double sigma = ValueOf<Types::HighPassFilterSettings::SigmaTag>(20.0);
    // Taken before m_kernel is touched, so a refused sigma leaves the old kernel in use. Because
    // the taps add up to 1, a flat area of 100 blurs to 100 and the difference is 0, apart from
    // rounding.
    const auto taps =
        ImageFilterDetail::BuildForSetting("Sigma", [sigma] { return CreateGaussianKernel(sigma, true); });
    m_kernel->SetValues(taps);
    m_kernel->ApplyTo(m_convolution);
    // The only place that sets the arithmetic filter's operation; the constructor reaches it
    // through InitializeSettings.
    ThrowIfFailed(m_arithmetic->put_Operation(1), "IImageArithmeticFilter::put_Operation");
}

} // namespace Qyr::Oskel::DataProcessing

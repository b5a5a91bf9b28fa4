#pragma once
// Image filters: small objects that put one or two of the pipeline's filter objects behind a
// pipeline source and hand back the filtered source. Each keeps its parameters as setting items and
// writes them to its filter objects whenever they change; the pixel arithmetic runs inside those
// filters. Kernel filters (Gaussian blur, average) compute the 1-D taps handed to the kernel
// convolution filter; the radial Wiener filter passes two fractions; the high-pass filter subtracts
// the Gaussian blur of the image from the image.
//
// Values are checked before anything is written: a NaN, infinite or negative sigma or kernel size,
// one whose kernel would be longer than the convolution filter takes (MaxKernelTaps), or a Wiener
// value outside 0 to 1 raises std::invalid_argument naming the setting, and the filter objects keep
// their last kernel and values. The described ranges are the settings panel's and are not applied
// here: a blur built by another owner may use a larger sigma.
//
// Threads: no lock, no thread of its own; a filter is driven on its owner's thread, and the change
// handlers run on the thread that edits a setting.

#include "ExperimentExport.h"
#include "FilterSettingTags.h"
#include "OperationSettings.h"

#include "Pipeline/PipelineInterfaces.h"
#include "presenters/ImageDisplay.h"
#include "presenters/OperationSettings.h"

#include <atlbase.h>
#include <fastsignals/signal.h>

#include <cstddef>
#include <memory>
#include <string>
#include <utility>
#include <vector>

namespace Strainex {
struct IKernelConvolutionFilter;
struct IRadialWienerFilter;
struct IImageArithmeticFilter;
} // namespace Strainex

namespace Qyr::Oskel::Threading {
class BackgroundWorker;
}

namespace Qyr::Oskel::DataProcessing {

class FrameRefusals;

// The longest kernel the convolution filter takes.
inline constexpr std::size_t MaxKernelTaps = 4097;

// Gaussian taps exp(-i² / 2σ²) for i = -r..r with r = trunc(4σ + 0.5); normalised to a sum of 1
// when asked. Sigma 0 gives one tap of 1.0. std::invalid_argument for a NaN, infinite or negative
// sigma and for one that would give more than MaxKernelTaps taps.
EXPERIMENT_EXPORT std::vector<float> CreateGaussianKernel(double sigma, bool normalise);
// An average of `size` pixels: n = 2 ceil((size - 1) / 2) + 1 taps, the outermost two holding the
// fraction; normalised by the size when asked. std::invalid_argument as above.
EXPERIMENT_EXPORT std::vector<float> CreateAverageKernel(double size, bool normalise);

class EXPERIMENT_EXPORT IKernel
{
public:
    virtual ~IKernel();
    virtual void SetValues(const std::vector<float>& values) = 0;
    // Width, height.
    virtual std::pair<std::int32_t, std::int32_t> GetSize() const = 0;
    virtual std::vector<float> GetMatrix() const = 0;
    // Writes the kernel to the convolution filter; a failure raises HResultException.
    virtual HRESULT ApplyTo(Strainex::IKernelConvolutionFilter* filter) const = 0;
    virtual std::unique_ptr<IKernel> Clone() const = 0;
};

// The separable square kernel of n taps: element (a, i) of the matrix is taps[a] × taps[i].
class EXPERIMENT_EXPORT SeparableKernel final : public IKernel
{
public:
    SeparableKernel() = default;
    explicit SeparableKernel(std::vector<float> taps) : m_taps(std::move(taps)) {}
    void SetValues(const std::vector<float>& values) override;
    std::pair<std::int32_t, std::int32_t> GetSize() const override;
    std::vector<float> GetMatrix() const override;
    HRESULT ApplyTo(Strainex::IKernelConvolutionFilter* filter) const override;
    std::unique_ptr<IKernel> Clone() const override;
    const std::vector<float>& Taps() const { return m_taps; }

private:
    std::vector<float> m_taps;
};

class EXPERIMENT_EXPORT ImageFilter
{
public:
    using ComputeModeSwitchSignal = fastsignals::signal<void()>;

    explicit ImageFilter(std::unique_ptr<OperationSettings> settings);
    virtual ~ImageFilter();
    ImageFilter(const ImageFilter&) = delete;
    ImageFilter& operator=(const ImageFilter&) = delete;

    virtual std::shared_ptr<Pipeline::ISource> Connect(const std::shared_ptr<Pipeline::ISource>& input) = 0;
    virtual std::shared_ptr<Pipeline::ISource> GetOutput() = 0;
    virtual std::shared_ptr<Pipeline::ISink> GetInput() = 0;
    virtual void Disconnect() = 0;
    virtual void SetEnabled(bool enabled) = 0;
    virtual bool IsEnabled() = 0;
    // Takes the settings (unless they are the filter's own) and applies them. They are used as
    // given: missing items are not defaulted and their edits are not followed.
    virtual void SetSettings(std::unique_ptr<OperationSettings> settings);
    virtual void InitializeSettings() = 0;
    virtual Types::ImageFilter GetType() const = 0;
    virtual std::wstring GetLabel() const = 0;
    virtual std::unique_ptr<Types::OperationSettings> GetUserOperationSettings(bool flag) const = 0;
    virtual void ApplySettings() = 0;
    // Hands the frames its filter objects refuse (pixels they cannot take, sizes that do not fit)
    // to the refusals' owner with their reasons.
    virtual void ReportRefusalsTo(FrameRefusals& refusals) = 0;

    // Makes the settings editable through their presenter on the worker; a second call raises
    // std::runtime_error "OperationSettings::SetModelSink - sink already initialized.".
    void SetModelSink(Threading::BackgroundWorker& worker);
    // Called, without arguments, when a setting changes, before the change is applied.
    fastsignals::connection ConnectComputeModeSwitch(fastsignals::function<void()> slot);

    OperationSettings& GetSettings() const { return *m_settings; }

protected:
    // Connects the change handler for the tag: a changed value emits the compute-mode switch,
    // then applies the settings.
    template <class Tag>
    void FollowSetting()
    {
        m_settings->ConnectItemChanged<Tag>(
            [this](Types::ISettingItem* const& item, const std::any& previous) { OnItemChanged(item, previous); });
    }
    // The tag's value, or the default when the settings lack the item.
    template <class Tag>
    typename Tag::ValueType ValueOf(const typename Tag::ValueType& fallback) const
    {
        const auto* item = m_settings->FindItem<Tag>();
        return item ? item->Get() : fallback;
    }
    // A copy of the tag's item, its description's flag set, in the list.
    template <class Tag>
    void AddUserItem(Types::OperationSettings& list, bool flag) const
    {
        const auto* item = m_settings->FindItem<Tag>();
        if (!item)
            return;
        auto copy = std::make_unique<Types::SettingItem<Tag>>(item->Get(), std::nullopt);
        if (item->HasDescription())
        {
            auto description = item->GetDescription();
            description.flag = flag;
            copy->SetDescription(description);
        }
        list.AddSettingItem(std::move(copy));
    }
    std::unique_ptr<Types::OperationSettings> NewUserSettings() const;

private:
    void OnItemChanged(Types::ISettingItem* item, const std::any& previous);

    std::shared_ptr<ComputeModeSwitchSignal> m_computeModeSwitch;
    std::unique_ptr<OperationSettings> m_settings;
};

// A filter that convolves with a kernel in the kernel convolution filter.
class EXPERIMENT_EXPORT KernelFilter : public ImageFilter
{
public:
    KernelFilter(std::unique_ptr<OperationSettings> settings, const IKernel& kernel);
    ~KernelFilter() override;

    std::shared_ptr<Pipeline::ISource> Connect(const std::shared_ptr<Pipeline::ISource>& input) override;
    std::shared_ptr<Pipeline::ISource> GetOutput() override;
    std::shared_ptr<Pipeline::ISink> GetInput() override;
    void Disconnect() override;
    void SetEnabled(bool enabled) override;
    bool IsEnabled() override;
    // Computes the taps (refusing a bad value before anything changes), then writes them.
    void ApplySettings() override;
    void ReportRefusalsTo(FrameRefusals& refusals) override;
    virtual const IKernel& GetKernel() const;
    // The 1-D taps of the current settings; std::invalid_argument naming the setting for a value
    // that gives no kernel.
    virtual std::vector<float> CreateKernelValues() const = 0;

protected:
    Strainex::IKernelConvolutionFilter* ConvolutionFilter() const { return m_filter.p; }

private:
    std::unique_ptr<IKernel> m_kernel;
    ATL::CComPtr<Strainex::IKernelConvolutionFilter> m_filter;
};

// Gaussian blur; sigma (BlurKernelFilterSettings::SigmaTag) 1.0 by default.
class EXPERIMENT_EXPORT BlurKernelFilter final : public KernelFilter
{
public:
    explicit BlurKernelFilter(std::unique_ptr<OperationSettings> settings);
    // Reuses a kernel computed for the same sigma.
    BlurKernelFilter(std::unique_ptr<OperationSettings> settings, const IKernel& kernel);
    void InitializeSettings() override;
    Types::ImageFilter GetType() const override { return Types::ImageFilter::GaussianBlur; }
    std::wstring GetLabel() const override { return L"Gaussian blur"; }
    std::unique_ptr<Types::OperationSettings> GetUserOperationSettings(bool flag) const override;
    std::vector<float> CreateKernelValues() const override;
};

// Average; kernel size (MeanKernelFilterSettings::KernelSizeTag) 3 by default.
class EXPERIMENT_EXPORT MeanKernelFilter final : public KernelFilter
{
public:
    explicit MeanKernelFilter(std::unique_ptr<OperationSettings> settings);
    MeanKernelFilter(std::unique_ptr<OperationSettings> settings, const IKernel& kernel);
    void InitializeSettings() override;
    Types::ImageFilter GetType() const override { return Types::ImageFilter::Average; }
    std::wstring GetLabel() const override { return L"Average"; }
    std::unique_ptr<Types::OperationSettings> GetUserOperationSettings(bool flag) const override;
    std::vector<float> CreateKernelValues() const override;
};

// Radial Wiener; highest frequency 0.8 and edge smoothing 0.05 by default, both fractions.
class EXPERIMENT_EXPORT WienerFilter final : public ImageFilter
{
public:
    explicit WienerFilter(std::unique_ptr<OperationSettings> settings);
    ~WienerFilter() override;

    // Writes both values again, then connects.
    std::shared_ptr<Pipeline::ISource> Connect(const std::shared_ptr<Pipeline::ISource>& input) override;
    std::shared_ptr<Pipeline::ISource> GetOutput() override;
    std::shared_ptr<Pipeline::ISink> GetInput() override;
    void Disconnect() override;
    void SetEnabled(bool enabled) override;
    bool IsEnabled() override;
    void InitializeSettings() override;
    Types::ImageFilter GetType() const override { return Types::ImageFilter::RadialWiener; }
    std::wstring GetLabel() const override { return L"Radial Wiener"; }
    std::unique_ptr<Types::OperationSettings> GetUserOperationSettings(bool flag) const override;
    // Highest frequency first, then edge smoothing; both are checked before either is written.
    void ApplySettings() override;
    void ReportRefusalsTo(FrameRefusals& refusals) override;

private:
    ATL::CComPtr<Strainex::IRadialWienerFilter> m_filter;
};

// The input minus its Gaussian blur; sigma (HighPassFilterSettings::SigmaTag) 20.0 by default.
class EXPERIMENT_EXPORT HighPassFilter final : public ImageFilter
{
public:
    explicit HighPassFilter(std::unique_ptr<OperationSettings> settings);
    // The kernel is only a starting value: the settings' sigma is computed all the same.
    HighPassFilter(std::unique_ptr<OperationSettings> settings, const IKernel& kernel);
    ~HighPassFilter() override;

    std::shared_ptr<Pipeline::ISource> Connect(const std::shared_ptr<Pipeline::ISource>& input) override;
    std::shared_ptr<Pipeline::ISource> GetOutput() override;
    // The convolution filter's input (the arithmetic filter's input 0 is not returned).
    std::shared_ptr<Pipeline::ISink> GetInput() override;
    void Disconnect() override;
    void SetEnabled(bool enabled) override;
    bool IsEnabled() override;
    void InitializeSettings() override;
    Types::ImageFilter GetType() const override { return Types::ImageFilter::HighPass; }
    std::wstring GetLabel() const override { return L"High-pass"; }
    std::unique_ptr<Types::OperationSettings> GetUserOperationSettings(bool flag) const override;
    void ApplySettings() override;
    // The convolution's refusals and the subtraction's.
    void ReportRefusalsTo(FrameRefusals& refusals) override;
    const IKernel& GetKernel() const { return *m_kernel; }

private:
    ATL::CComPtr<Strainex::IKernelConvolutionFilter> m_convolution;
    ATL::CComPtr<Strainex::IImageArithmeticFilter> m_arithmetic;
    std::unique_ptr<IKernel> m_kernel;
};

} // namespace Qyr::Oskel::DataProcessing

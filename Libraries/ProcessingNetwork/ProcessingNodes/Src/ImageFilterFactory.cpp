#include "ImageFilterFactory.h"

#include <stdexcept>

namespace Qyr::Oskel::DataProcessing {

namespace ImageFilterFactoryDetail {

std::int32_t Key(Types::ImageFilter type)
{
    return static_cast<std::int32_t>(type);
}

// Doubles compare exactly; a NaN never equals.
template <typename Value>
bool SameValue(const Value& a, const Value& b)
{
    return a == b;
}

} // namespace ImageFilterFactoryDetail

ImageFilterFactory::ImageFilterFactory()
    : m_remembered(std::make_unique<OperationSettings>())
{
}

ImageFilterFactory::~ImageFilterFactory()
{
    m_kernels.clear();
    m_remembered.reset();
}

std::unique_ptr<ImageFilter> ImageFilterFactory::CreateFilter(Types::ImageFilter type,
                                                              std::unique_ptr<OperationSettings> settings)
{
    if (!settings)
        settings = std::make_unique<OperationSettings>();
    switch (type)
    {
    case Types::ImageFilter::GaussianBlur: return CreateBlurFilter(std::move(settings));
    case Types::ImageFilter::Average: return CreateMeanFilter(std::move(settings));
    case Types::ImageFilter::RadialWiener: return CreateWienerFilter(std::move(settings));
    case Types::ImageFilter::HighPass: return CreateHighPassFilter(std::move(settings));
    default: throw std::runtime_error("Unsupported filter type");
    }
}

std::unique_ptr<ImageFilter> ImageFilterFactory::CreateFilter(Types::ImageFilter type)
{
    return CreateFilter(type, std::make_unique<OperationSettings>(*m_remembered));
}

void ImageFilterFactory::PrepareKernel(Types::ImageFilter type)
{
    std::unique_ptr<IKernel> kernel;
    switch (type)
    {
    case Types::ImageFilter::GaussianBlur:
        kernel = BlurKernelFilter(std::make_unique<OperationSettings>(*m_remembered)).GetKernel().Clone();
        break;
    case Types::ImageFilter::Average:
        kernel = MeanKernelFilter(std::make_unique<OperationSettings>(*m_remembered)).GetKernel().Clone();
        break;
    case Types::ImageFilter::HighPass:
        kernel = HighPassFilter(std::make_unique<OperationSettings>(*m_remembered)).GetKernel().Clone();
        break;
    default: throw std::runtime_error("Unsupported image filter type request kernel.");
    }
    StoreKernel(type, std::move(kernel));
}

const IKernel* ImageFilterFactory::FindKernel(Types::ImageFilter type) const
{
    const auto it = m_kernels.find(ImageFilterFactoryDetail::Key(type));
    return it == m_kernels.end() ? nullptr : it->second.get();
}

void ImageFilterFactory::StoreKernel(Types::ImageFilter type, std::unique_ptr<IKernel> kernel)
{
    m_kernels[ImageFilterFactoryDetail::Key(type)] = std::move(kernel);
}

template <class Filter, class Tag>
std::unique_ptr<ImageFilter> ImageFilterFactory::CreateKernelFilter(Types::ImageFilter type,
                                                                    std::unique_ptr<OperationSettings> settings,
                                                                    const typename Tag::ValueType& fallback)
{
    const auto* given = settings->FindItem<Tag>();
    const typename Tag::ValueType requested = given ? given->Get() : fallback;
    const IKernel* cached = FindKernel(type);
    if (const auto* remembered = m_remembered->FindItem<Tag>())
    {
        if (!ImageFilterFactoryDetail::SameValue(remembered->Get(), requested))
            m_remembered->SetValue<Tag>(requested);
        else if (cached)
        {
            settings->SetValue<Tag>(requested);
            return std::make_unique<Filter>(std::move(settings), *cached);
        }
    }
    else
        m_remembered->SetValue<Tag>(requested);
    auto filter = std::make_unique<Filter>(std::move(settings));
    StoreKernel(type, filter->GetKernel().Clone());
    return filter;
}

std::unique_ptr<ImageFilter> ImageFilterFactory::CreateBlurFilter(std::unique_ptr<OperationSettings> settings)
{
    return CreateKernelFilter<BlurKernelFilter, Types::BlurKernelFilterSettings::SigmaTag>(
        Types::ImageFilter::GaussianBlur, std::move(settings), 1.0);
}

std::unique_ptr<ImageFilter> ImageFilterFactory::CreateMeanFilter(std::unique_ptr<OperationSettings> settings)
{
    return CreateKernelFilter<MeanKernelFilter, Types::MeanKernelFilterSettings::KernelSizeTag>(
        Types::ImageFilter::Average, std::move(settings), 3);
}

std::unique_ptr<ImageFilter> ImageFilterFactory::CreateHighPassFilter(std::unique_ptr<OperationSettings> settings)
{
    return CreateKernelFilter<HighPassFilter, Types::HighPassFilterSettings::SigmaTag>(
        Types::ImageFilter::HighPass, std::move(settings), 20.0);
}

std::unique_ptr<ImageFilter> ImageFilterFactory::CreateWienerFilter(std::unique_ptr<OperationSettings> settings)
{
    using Highest = Types::WienerFilterSettings::HighestFrequencyTag;
    using Edge = Types::WienerFilterSettings::EdgeSmoothingTag;
    const auto* givenHighest = settings->FindItem<Highest>();
    const auto* givenEdge = settings->FindItem<Edge>();
    const double highest = givenHighest ? givenHighest->Get() : 0.8;
    const double edge = givenEdge ? givenEdge->Get() : 0.05;
    const auto* rememberedHighest = m_remembered->FindItem<Highest>();
    if (!rememberedHighest || !ImageFilterFactoryDetail::SameValue(rememberedHighest->Get(), highest))
        m_remembered->SetValue<Highest>(highest);
    const auto* rememberedEdge = m_remembered->FindItem<Edge>();
    if (!rememberedEdge || !ImageFilterFactoryDetail::SameValue(rememberedEdge->Get(), edge))
        m_remembered->SetValue<Edge>(edge);
    settings->SetValue<Highest>(highest);
    settings->SetValue<Edge>(edge);
    return std::make_unique<WienerFilter>(std::move(settings));
}

// ---- ImageFilters -------------------------------------------------------------------------------

ImageFilters::ImageFilters() = default;

ImageFilters::~ImageFilters()
{
    m_filters.clear();
}

std::shared_ptr<Pipeline::ISource> ImageFilters::AddFilter(std::uint64_t id,
                                                           const std::shared_ptr<Pipeline::ISource>& source)
{
    auto filter = m_factory.CreateFilter(m_type);
    filter->SetEnabled(m_enabled);
    auto output = filter->Connect(source);
    const auto [it, inserted] = m_filters.try_emplace(id, std::move(filter));
    if (!inserted)
    {
        // The id keeps its filter; the new one goes, unlinked first so it holds no source.
        filter->Disconnect();
        return it->second->GetOutput();
    }
    return output;
}

std::shared_ptr<Pipeline::ISource> ImageFilters::GetOutput(std::uint64_t id) const
{
    const auto it = m_filters.find(id);
    return it == m_filters.end() ? nullptr : it->second->GetOutput();
}

void ImageFilters::RemoveFilter(std::uint64_t id)
{
    const auto it = m_filters.find(id);
    if (it == m_filters.end())
        return;
    it->second->Disconnect();
    m_filters.erase(it);
}

void ImageFilters::Reserve(std::size_t count)
{
    m_filters.reserve(count);
}

void ImageFilters::SetFilterType(Types::ImageFilter type)
{
    if (type == m_type)
        return;
    m_type = type;
    if (m_filters.empty())
    {
        m_factory.CreateFilter(type);
        return;
    }
    for (auto& [id, filter] : m_filters)
        filter = m_factory.CreateFilter(type);
}

void ImageFilters::SetEnabled(bool enabled)
{
    m_enabled = enabled;
    for (auto& [id, filter] : m_filters)
        filter->SetEnabled(enabled);
}

void ImageFilters::SetFilter(Types::ImageFilter type, bool enabled, std::unique_ptr<OperationSettings> settings)
{
    if (!settings)
        settings = std::make_unique<OperationSettings>();
    if (m_filters.empty())
        m_factory.CreateFilter(type, std::move(settings));
    else
        for (auto& [id, filter] : m_filters)
            filter = m_factory.CreateFilter(type, std::make_unique<OperationSettings>(*settings));
    SetEnabled(enabled);
}

void ImageFilters::RecreateFilters(Types::ImageFilter type)
{
    m_factory.PrepareKernel(type);
    for (auto& [id, filter] : m_filters)
        filter = m_factory.CreateFilter(type);
}

} // namespace Qyr::Oskel::DataProcessing

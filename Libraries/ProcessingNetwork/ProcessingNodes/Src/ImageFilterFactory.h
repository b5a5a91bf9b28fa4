#pragma once
// ImageFilterFactory creates image filters by type from settings, remembers the last parameter
// values asked for and keeps the last kernel computed for each kernel type (1, 2, 4), so that a
// filter of an unchanged parameter reuses the kernel. ImageFilters keeps a set of filters of one
// type, keyed by a 64-bit id, each connected to its own source, and changes their type, settings
// and enabled state together. Replaced filters are destroyed without Disconnect; their owner
// connects the new ones again.
//
// Neither class has a lock: each is used on its owner's thread.

#include "ExperimentExport.h"
#include "ImageFilter.h"

#include <cstdint>
#include <memory>
#include <unordered_map>

namespace Qyr::Oskel::DataProcessing {

class EXPERIMENT_EXPORT ImageFilterFactory
{
public:
    ImageFilterFactory();
    ~ImageFilterFactory();
    ImageFilterFactory(const ImageFilterFactory&) = delete;
    ImageFilterFactory& operator=(const ImageFilterFactory&) = delete;

    // Types 1-4; any other raises std::runtime_error "Unsupported filter type".
    std::unique_ptr<ImageFilter> CreateFilter(Types::ImageFilter type, std::unique_ptr<OperationSettings> settings);
    // The same on a copy of the remembered settings.
    std::unique_ptr<ImageFilter> CreateFilter(Types::ImageFilter type);
    // Computes and caches the kernel of type 1, 2 or 4 for the remembered settings; any other type
    // raises std::runtime_error "Unsupported image filter type request kernel.".
    void PrepareKernel(Types::ImageFilter type);
    // The cached kernel of the type, or null.
    const IKernel* FindKernel(Types::ImageFilter type) const;
    void StoreKernel(Types::ImageFilter type, std::unique_ptr<IKernel> kernel);

    // The parameter values of the last filters created; the owner may change them with SetValue.
    OperationSettings& RememberedSettings() { return *m_remembered; }

private:
    std::unique_ptr<ImageFilter> CreateBlurFilter(std::unique_ptr<OperationSettings> settings);
    std::unique_ptr<ImageFilter> CreateMeanFilter(std::unique_ptr<OperationSettings> settings);
    std::unique_ptr<ImageFilter> CreateWienerFilter(std::unique_ptr<OperationSettings> settings);
    std::unique_ptr<ImageFilter> CreateHighPassFilter(std::unique_ptr<OperationSettings> settings);
    template <class Filter, class Tag>
    std::unique_ptr<ImageFilter> CreateKernelFilter(Types::ImageFilter type, std::unique_ptr<OperationSettings> settings,
                                                    const typename Tag::ValueType& fallback);

    std::unique_ptr<OperationSettings> m_remembered;
    std::unordered_map<std::int32_t, std::unique_ptr<IKernel>> m_kernels;
};

class EXPERIMENT_EXPORT ImageFilters
{
public:
    ImageFilters();
    virtual ~ImageFilters();
    ImageFilters(const ImageFilters&) = delete;
    ImageFilters& operator=(const ImageFilters&) = delete;

    // Creates a filter of the current type, gives it the enabled state and connects it to the
    // source; an id already present keeps its filter. Returns the id's filtered source.
    std::shared_ptr<Pipeline::ISource> AddFilter(std::uint64_t id, const std::shared_ptr<Pipeline::ISource>& source);
    // The filter's output, or empty for an unknown id.
    std::shared_ptr<Pipeline::ISource> GetOutput(std::uint64_t id) const;
    // Disconnects and destroys the id's filter; an unknown id does nothing.
    void RemoveFilter(std::uint64_t id);
    void Reserve(std::size_t count);
    // An equal type does nothing. Otherwise stores it and replaces every filter (on an empty set,
    // creates one and destroys it, which brings the factory up to date).
    void SetFilterType(Types::ImageFilter type);
    void SetEnabled(bool enabled);
    // Replaces every filter by one of the type on a copy of the settings (on an empty set, creates
    // one from them and destroys it); then stores the enabled state and gives it to every filter.
    // The stored type does not change.
    void SetFilter(Types::ImageFilter type, bool enabled, std::unique_ptr<OperationSettings> settings);
    // PrepareKernel, then every filter is replaced.
    void RecreateFilters(Types::ImageFilter type);

    ImageFilterFactory& Factory() { return m_factory; }
    Types::ImageFilter GetFilterType() const { return m_type; }
    bool IsEnabled() const { return m_enabled; }
    std::size_t Count() const { return m_filters.size(); }

private:
    ImageFilterFactory m_factory;
    std::unordered_map<std::uint64_t, std::unique_ptr<ImageFilter>> m_filters;
    Types::ImageFilter m_type = Types::ImageFilter::Average;
    bool m_enabled = false;
};

} // namespace Qyr::Oskel::DataProcessing

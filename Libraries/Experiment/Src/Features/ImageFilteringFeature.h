#pragma once
// An image filter (Gaussian blur, average, radial Wiener, high or band pass) applied to the raw
// image of a display: the source output, the filter, its settings (owned) and the source label.
// The imaging features complete it (filtering operation, display).

#include "ExperimentExport.h"

#include "Features/Feature.h"

#include "presenters/ImageDisplay.h"
#include "presenters/OperationSettings.h"

#include <fastsignals/connection.h>

#include <memory>
#include <string>

namespace Qyr::Oskel::DataModel {

class IImageOutput;

class ImageFilteringOperation;

// What a stored image-filtering feature is rebuilt from.
struct EXPERIMENT_EXPORT ImageFilteringFeatureContext
{
    ImageFilteringFeatureContext(const ProcessingFeatureContext& processingContext, Types::ImageFilter filter,
                                 std::unique_ptr<Types::OperationSettings> settings);

    ProcessingFeatureContext processingContext;
    Types::ImageFilter filter;
    std::unique_ptr<Types::OperationSettings> settings;
};

class EXPERIMENT_EXPORT ImageFilteringFeature : public ProcessingFeature
{
public:
    // Filters the source's image in a display of its own labelled with the filter's label and the
    // source label. std::invalid_argument for a null source; the filtering operation's
    // std::runtime_error for a filter it does not know.
    ImageFilteringFeature(Experiment& experiment, Threading::BackgroundWorker& worker, IImageOutput* source,
                          Types::ImageFilter filter, std::unique_ptr<Types::OperationSettings> settings,
                          std::wstring sourceLabel);
    // A stored filter: the settings are taken out of the context and the stored display's
    // capabilities become 6 and 7. The stored image is shown until the storage switches to compute
    // mode (the source changed, or the filter asks for it); then the parent's image is filtered.
    ImageFilteringFeature(Experiment& experiment, Threading::BackgroundWorker& worker,
                          ImageFilteringFeatureContext& context);
    // Removes the filtering operation.
    ~ImageFilteringFeature() override;

    IImageOutput* GetParentImageOutput() const { return m_source; }
    Types::ImageFilter GetFilter() const { return m_filter; }
    // The settings the feature was created with (a copy; the operation holds its own).
    Types::OperationSettings* GetSettings() const { return m_settings.get(); }
    const std::wstring& GetSourceLabel() const { return m_sourceLabel; }

    ImageFilteringOperation* GetFilteringOperation() const { return m_filteringOperation; }
    // The filtering operation's image output.
    IImageOutput* GetImageOutput() const override;
    // The settings the user can change, for a feature with a parent display or without.
    std::unique_ptr<Types::OperationSettings> GetFilterSettings() const;

private:
    void Initialize();
    void InitializeFilterStorage();

    fastsignals::scoped_connection m_computeModeSwitchConnection;
    ImageFilteringOperation* m_filteringOperation = nullptr;
    IImageOutput* m_source;
    Types::ImageFilter m_filter;
    std::unique_ptr<Types::OperationSettings> m_settings;
    std::wstring m_sourceLabel;
};

} // namespace Qyr::Oskel::DataModel

#pragma once
// An image filter (Gaussian blur, average, radial Wiener, high or band pass) applied to the raw
// image of a display: the source output, the filter, its settings (owned) and the source label.
// The imaging features complete it (filtering operation, display).

#include "ExperimentExport.h"

#include "Features/Feature.h"

#include "presenters/ImageDisplay.h"
#include "presenters/OperationSettings.h"

#include <memory>
#include <string>

namespace Qyr::Oskel::DataModel {

class IImageOutput;

class EXPERIMENT_EXPORT ImageFilteringFeature : public ProcessingFeature
{
public:
    ImageFilteringFeature(Experiment& experiment, Threading::BackgroundWorker& worker, IImageOutput* source,
                          Types::ImageFilter filter, std::unique_ptr<Types::OperationSettings> settings,
                          std::wstring sourceLabel);
    ~ImageFilteringFeature() override;

    IImageOutput* GetParentImageOutput() const { return m_source; }
    Types::ImageFilter GetFilter() const { return m_filter; }
    Types::OperationSettings* GetSettings() const { return m_settings.get(); }
    const std::wstring& GetSourceLabel() const { return m_sourceLabel; }

private:
    IImageOutput* m_source;
    Types::ImageFilter m_filter;
    std::unique_ptr<Types::OperationSettings> m_settings;
    std::wstring m_sourceLabel;
};

} // namespace Qyr::Oskel::DataModel

#pragma once
// A feature and its view: the data selection, the segment spectra and the export tags a feature
// shows, and the two requests its view makes (no traits).

#include "ExperimentExport.h"

#include "Presenter/Presenter.h"
#include "Presenter/Traits.h"
#include "Types/ExportQuantificationSettings.h"

#include <memory>
#include <string>
#include <vector>

namespace Qyr::Oskel::Presenter {
class EdsDataSelection;
}

namespace Qyr::Oskel::Model {
class EXPERIMENT_EXPORT IFeature
{
public:
    virtual ~IFeature();
    virtual void ShowSegmentSpectra(bool show) = 0;
    virtual void ExportSpectraCompositionAndLines(const Types::ExportQuantificationSettings& settings) = 0;
};
} // namespace Qyr::Oskel::Model

namespace Qyr::Oskel::View {
class EXPERIMENT_EXPORT IFeature
{
public:
    virtual ~IFeature();
    virtual void SetDataSelection(std::shared_ptr<Presenter::EdsDataSelection> selection) = 0;
    virtual void ShowDataSelection(bool show) = 0;
    virtual void ShowSegmentSpectra(bool show) = 0;
    virtual void SetSpectraExportTags(std::vector<std::wstring> tags) = 0;
    virtual void SetFeatureReady(bool ready) = 0;
};
} // namespace Qyr::Oskel::View

namespace Qyr::Oskel::Traits {
template <>
EXPERIMENT_EXPORT Item<Model::IFeature>::Table Item<Model::IFeature>::s_table;
template <>
EXPERIMENT_EXPORT Item<View::IFeature>::Table Item<View::IFeature>::s_table;
} // namespace Qyr::Oskel::Traits

namespace Qyr::Oskel::Presenter {

class EXPERIMENT_EXPORT FeatureModel : public Threading::ModelSource<Model::IFeature>
{
};

class EXPERIMENT_EXPORT FeatureView : public Threading::ViewSource<View::IFeature>
{
public:
    void SetDataSelection(std::shared_ptr<EdsDataSelection> selection);
    void ShowDataSelection(bool show);
    void ShowSegmentSpectra(bool show);
    void SetSpectraExportTags(const std::vector<std::wstring>& tags);
    void SetFeatureReady(bool ready);

    // The same view calls under the names the features use: whether the spectrum data is split
    // into detector segments, whether the segment spectra are shown, and the feature's state (1:
    // its operations are wired, which the view shows as ready).
    void SetSegmented(bool segmented) { ShowDataSelection(segmented); }
    void SetSegmentSpectraShown(bool shown) { ShowSegmentSpectra(shown); }
    void SetFeatureState(int state) { SetFeatureReady(state == 1); }
};

class EXPERIMENT_EXPORT Feature : public Threading::Presenter<FeatureModel, FeatureView>
{
};

} // namespace Qyr::Oskel::Presenter

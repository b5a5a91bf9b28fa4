#pragma once
// The EDS acquisition settings the acquisition panel edits: dispersion, shaping time and the
// selected detector segments, held in three presenter traits and kept in step with the view.
// Lives on its BackgroundWorker.

#include "ExperimentExport.h"

#include "Presenter/Presenter.h"
#include "Threading/BackgroundWorker.h"
#include "presenters/EdsSettings.h"

#include <memory>
#include <set>

namespace Qyr::Oskel::DataModel {

class EXPERIMENT_EXPORT EdsSettingsModel : public Threading::Model<Model::IEdsSettings, Presenter::EdsSettings>
{
public:
    // Values a view already wrote into the presenter replace the model's initial ones; the traits
    // the view never wrote keep their initial values, which go to the view.
    EdsSettingsModel(Threading::BackgroundWorker& worker, const std::shared_ptr<Presenter::EdsSettings>& presenter);
    EdsSettingsModel(const EdsSettingsModel&) = delete;
    EdsSettingsModel& operator=(const EdsSettingsModel&) = delete;
    ~EdsSettingsModel() override;

    double GetDispersion() const { return m_dispersion.Get(); }
    // Reported when it differs (a NaN always differs).
    void SetDispersion(double dispersion);
    double GetShapingTime() const { return m_shapingTime.Get(); }
    void SetShapingTime(double shapingTime);
    std::set<Types::EdsSegmentType> GetSegmentsSelection() const { return m_segmentsSelection.Get(); }
    void SetSegmentsSelection(const std::set<Types::EdsSegmentType>& selection);

private:
    Threading::ModelAttachment m_attachment;
};

} // namespace Qyr::Oskel::DataModel

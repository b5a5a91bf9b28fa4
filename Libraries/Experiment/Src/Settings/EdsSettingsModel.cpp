/*
 * Binds the model to its presenter on the worker and hands each new value straight to its trait,
 * with no range check or comparison here.
 */
#include "Settings/EdsSettingsModel.h"

namespace Qyr::Oskel::DataModel {

EdsSettingsModel::EdsSettingsModel(Threading::BackgroundWorker& worker,
                                   const std::shared_ptr<Presenter::EdsSettings>& presenter)
    : Model(presenter)
{
    m_attachment = Threading::ModelSource<Model::IEdsSettings>::Attach(worker, *this);
}

EdsSettingsModel::~EdsSettingsModel()
{
    // Ends the attachment while the inherited traits still exist, since the base is destroyed
    // after this body.
    Threading::ModelSource<Model::IEdsSettings>::Detach(m_attachment);
}

void EdsSettingsModel::SetDispersion(double dispersion)
{
    m_dispersion.Set(dispersion);
}

void EdsSettingsModel::SetShapingTime(double shapingTime)
{
    m_shapingTime.Set(shapingTime);
}

void EdsSettingsModel::SetSegmentsSelection(const std::set<Types::EdsSegmentType>& selection)
{
    m_segmentsSelection.Set(selection);
}

} // namespace Qyr::Oskel::DataModel

#pragma once
// The feature menu that offers DPC: the STEM feature's DPC capability and the segmented STEM
// feature's menu are its models. The view calls CreateDpc or CreateDpcSurfaceReconstruction
// through the presenter, which runs them on the model's worker. No traits.

#include "ExperimentExport.h"

#include "Presenter/BasePresenter.h"
#include "Presenter/Presenter.h"
#include "Types/StemTypes.h"
#include "presenters/BindingTables.h"
#include "presenters/FeatureMenu.h"

namespace Qyr::Oskel::Model {
class EXPERIMENT_EXPORT ISegmentedStemMenu
{
public:
    virtual ~ISegmentedStemMenu();
    virtual void CreateDpcSurfaceReconstruction(Types::ComputationMethod method) = 0;
    virtual void CreateDpc() = 0;
};
} // namespace Qyr::Oskel::Model

namespace Qyr::Oskel::View {
// Implemented by the host's views; the presenter makes no view calls.
class EXPERIMENT_EXPORT ISegmentedStemMenu
{
public:
    virtual ~ISegmentedStemMenu();
};
} // namespace Qyr::Oskel::View

QYR_DECLARE_TRAIT_TABLE(Qyr::Oskel::Model::ISegmentedStemMenu);
QYR_DECLARE_TRAIT_TABLE(Qyr::Oskel::View::ISegmentedStemMenu);

namespace Qyr::Oskel::Presenter {
class EXPERIMENT_EXPORT SegmentedStemMenuModelSource : public Threading::ModelSource<Model::ISegmentedStemMenu>
{
public:
    // Both run on the model's worker (at once for a directly connected model).
    void CreateDpcSurfaceReconstruction(Types::ComputationMethod method);
    void CreateDpc();
};
class EXPERIMENT_EXPORT SegmentedStemMenuViewSource : public Threading::ViewSource<View::ISegmentedStemMenu>
{
};
class EXPERIMENT_EXPORT SegmentedStemMenu : public FeatureMenu,
                                            public Threading::Presenter<SegmentedStemMenuModelSource, SegmentedStemMenuViewSource>
{
public:
    ~SegmentedStemMenu() override;
};
} // namespace Qyr::Oskel::Presenter

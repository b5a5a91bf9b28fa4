#pragma once
// The display levels of an image (contrast limits, automatic levels, gamma, inversion, colour
// table, outlier fraction, flicker suppression) and the next node of the display chain. The
// view side takes its level settings from View::IDisplaySettings, which has no model side.

#include "ExperimentExport.h"

#include "ColorLUT/ColorLUT.h"
#include "DisplayBuffers/ImagingTypes.h"
#include "Presenter/BasePresenter.h"
#include "Presenter/Presenter.h"
#include "presenters/BindingTables.h"
#include "presenters/DisplayNode.h"

#include <memory>

namespace Qyr::Oskel::Presenter {

// The ten level settings both sides declare.
class EXPERIMENT_EXPORT DisplaySettingsTraits
{
public:
    DisplaySettingsTraits();
    virtual ~DisplaySettingsTraits();
    Traits::Trait<bool> autoLevels;
    Traits::Trait<bool> autoWhiteMode;
    Traits::Trait<Imaging::range<double>> manualLevels;
    Traits::Trait<Imaging::range<double>> levels;
    Traits::Trait<double> gamma;
    Traits::Trait<double> defaultGamma;
    Traits::Trait<bool> inverted;
    Traits::Trait<Types::ColorLUT> colorLut;
    Traits::Trait<double> outlierFraction;
    Traits::Trait<bool> suppressFlickering;
};

} // namespace Qyr::Oskel::Presenter

namespace Qyr::Oskel::Model {
class EXPERIMENT_EXPORT IDisplayLevels : public IDisplayNode, public Presenter::DisplaySettingsTraits
{
public:
    ~IDisplayLevels() override;
    Traits::Trait<std::shared_ptr<Threading::BasePresenter>> child;
};
} // namespace Qyr::Oskel::Model

namespace Qyr::Oskel::View {
class EXPERIMENT_EXPORT IDisplaySettings : public Presenter::DisplaySettingsTraits
{
public:
    ~IDisplaySettings() override;
};

class EXPERIMENT_EXPORT IDisplayLevels : public IDisplaySettings
{
public:
    ~IDisplayLevels() override;
    Traits::Trait<std::shared_ptr<Threading::BasePresenter>> child;
};
} // namespace Qyr::Oskel::View

QYR_DECLARE_TRAIT_TABLE(Qyr::Oskel::Model::IDisplayLevels);
QYR_DECLARE_TRAIT_TABLE(Qyr::Oskel::View::IDisplaySettings);
QYR_DECLARE_TRAIT_TABLE(Qyr::Oskel::View::IDisplayLevels);

namespace Qyr::Oskel::Presenter {
class EXPERIMENT_EXPORT DisplayLevelsModel : public Threading::ModelSource<Model::IDisplayLevels>
{
};
class EXPERIMENT_EXPORT DisplayLevelsView : public Threading::ViewSource<View::IDisplayLevels>
{
};
class EXPERIMENT_EXPORT DisplayLevels : public Threading::Presenter<DisplayLevelsModel, DisplayLevelsView>
{
};
} // namespace Qyr::Oskel::Presenter

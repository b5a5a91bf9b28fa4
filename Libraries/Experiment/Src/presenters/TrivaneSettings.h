/*
 * Declares the two sides of the settings and the presenter that joins them.
 * Model::ITrivaneSettings takes the active flag and the component count, while
 * View::ITrivaneSettings also takes availability, the enabled state and the allowed range.
 * TrivaneSettingsView wraps the view calls in named setters, whereas TrivaneSettingsModel adds
 * nothing to its base. Both interfaces have the same name, so the namespace decides which one is
 * meant.
 */
#pragma once
// The settings of the principal-component analysis (Trivane): view calls and model calls only.

#include "ExperimentExport.h"

#include "DisplayBuffers/ImagingTypes.h"
#include "Presenter/Presenter.h"
#include "presenters/BindingTables.h"

namespace Qyr::Oskel::Model {
class EXPERIMENT_EXPORT ITrivaneSettings
{
public:
    virtual ~ITrivaneSettings();
    virtual void SetActive(bool active) = 0;
    virtual void SetComponentsCount(int count) = 0;
};
} // namespace Qyr::Oskel::Model

namespace Qyr::Oskel::View {
class EXPERIMENT_EXPORT ITrivaneSettings
{
public:
    virtual ~ITrivaneSettings();
    virtual void SetActive(bool active) = 0;
    virtual void SetAvailable(bool available) = 0;
    virtual void SetEnabled(bool enabled) = 0;
    virtual void SetComponentsRange(Imaging::range<int> range) = 0;
    virtual void SetComponentsCount(int count) = 0;
};
} // namespace Qyr::Oskel::View

// Each interface is declared here by its fully qualified name, outside the namespaces; the
// matching definitions are in the source file.
QYR_DECLARE_TRAIT_TABLE(Qyr::Oskel::Model::ITrivaneSettings);
QYR_DECLARE_TRAIT_TABLE(Qyr::Oskel::View::ITrivaneSettings);

namespace Qyr::Oskel::Presenter {
class EXPERIMENT_EXPORT TrivaneSettingsModel : public Threading::ModelSource<Model::ITrivaneSettings>
{
};
class EXPERIMENT_EXPORT TrivaneSettingsView : public Threading::ViewSource<View::ITrivaneSettings>
{
public:
    void SetActive(bool active);
    void SetAvailable(bool available);
    void SetEnabled(bool enabled);
    void SetComponentsRange(Imaging::range<int> range);
    void SetComponentsCount(int count);
};
class EXPERIMENT_EXPORT TrivaneSettings : public Threading::Presenter<TrivaneSettingsModel, TrivaneSettingsView>
{
};
} // namespace Qyr::Oskel::Presenter

#pragma once
// The settings of the principal-component (PCA) decomposition of spectrum images: whether it is
// available and active, how many components it computes (1 to 9), and the fixed name and colour
// of each component. Lives on its BackgroundWorker; the panel reaches it through
// Presenter::TrivaneSettings.

#include "ExperimentExport.h"

#include "ColorLUT/ColorTypes.h"
#include "DisplayBuffers/ImagingTypes.h"
#include "Presenter/Presenter.h"
#include "Threading/BackgroundWorker.h"
#include "presenters/TrivaneSettings.h"

#include <fastsignals/signal.h>

#include <string>

namespace Qyr::Oskel::DataModel {

class EXPERIMENT_EXPORT TrivaneSettingsModel
    : public Threading::Model<Model::ITrivaneSettings, Presenter::TrivaneSettings>
{
public:
    // Tells the view, in this order: available, active, the range, the count, enabled.
    explicit TrivaneSettingsModel(Threading::BackgroundWorker& worker);
    // Availability, activity and count of the other model, on a presenter of its own that is
    // attached to nothing: the copy never reaches a view, and its signals start unconnected.
    TrivaneSettingsModel(const TrivaneSettingsModel& other);
    TrivaneSettingsModel& operator=(const TrivaneSettingsModel&) = delete;
    ~TrivaneSettingsModel() override;

    bool IsAvailable() const { return m_available; }
    bool IsActive() const { return m_active; }
    int GetComponentsCount() const { return m_componentsCount; }
    Imaging::range<int> GetComponentsRange() const;
    // The colour of component 0-8; std::out_of_range for any other index.
    Imaging::rgb_type<unsigned char> GetComponentColor(int index) const;
    // "PCA-" and the 1-based number: "PCA-1" for index 0.
    std::string GetComponentName(int index) const;

    // Stored and sent to the view every time, changed or not.
    void SetAvailable(bool available);
    // Sent to the view only.
    void SetEnabled(bool enabled);

    void SetActive(bool active) override;
    // Limited to 1-9; the view and the listeners hear the count even when the limit gives the held
    // one, then every component index that came or went.
    void SetComponentsCount(int count) override;

    fastsignals::connection ConnectTrivaneActiveChanged(fastsignals::function<void(const bool&)> slot);
    fastsignals::connection ConnectComponentsCountChanged(fastsignals::function<void(const int&)> slot);
    fastsignals::connection ConnectComponentSelectionChanged(
        fastsignals::function<void(const int&, const bool&)> slot);

private:
    bool m_available = false;
    bool m_active = false;
    int m_componentsCount = 3;
    fastsignals::signal<void(const bool&)> m_trivaneActiveChanged;
    fastsignals::signal<void(const int&)> m_componentsCountChanged;
    fastsignals::signal<void(const int&, const bool&)> m_componentSelectionChanged;
    Threading::ModelAttachment m_attachment;
};

} // namespace Qyr::Oskel::DataModel

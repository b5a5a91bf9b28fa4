#pragma once
// LabelOverlay: the legend over an element-map or colour-mix display. It keeps a copy of the label
// (one entry per element or component: colour and whether it takes part in the mix, plus the
// visibility of the whole label), follows the settings models it is connected to and mirrors
// every change to its view. No traits; everything reaches the view as view calls. Worker thread.

#include "ExperimentExport.h"

#include "Overlays/Overlay.h"
#include "presenters/Label.h"

#include <fastsignals/signal.h>

#include <memory>
#include <string>
#include <vector>

class QColor;

namespace Qyr::Oskel::DataModel {

class EdsElementSettingsModel;
class EelsElementSettingsModel;
class MultiImageModel;
class PeriodicTableModel;
class TrivaneSettingsModel;

class EXPERIMENT_EXPORT LabelOverlay : public Overlay,
                                       public Threading::Model<Qyr::Oskel::Model::ILabelModel, Presenter::Label>
{
public:
    // Sends the whole label to the view: per entry in id order selected, mix state and colour,
    // then the visibility.
    LabelOverlay(Experiment& experiment, Threading::BackgroundWorker& worker, const Types::Label& label);
    ~LabelOverlay() override;
    LabelOverlay(const LabelOverlay&) = delete;
    LabelOverlay& operator=(const LabelOverlay&) = delete;

    const Types::Label& GetData() const { return m_label; }
    std::shared_ptr<Presenter::Overlay> GetPresenter() override;
    std::shared_ptr<Presenter::Label> GetLabelPresenter() const { return Presenter(); }
    // A plain copy of the label, without subscriptions.
    std::unique_ptr<Overlay> Clone() const override;

    // Subscriptions; each keeps its connections until the overlay goes.
    void ConnectToTrivaneSettingsModel(TrivaneSettingsModel& model);
    void ConnectToElementSettingsModel(PeriodicTableModel& periodicTable, EdsElementSettingsModel& eds,
                                       EelsElementSettingsModel* eels);
    // A null model connects nothing.
    void ConnectToEelsElementSettingsModel(EelsElementSettingsModel* eels);
    // Follows mix states and colours of element maps (kinds 0, 2 and 3).
    void ConnectToMultiImageAreaModel(MultiImageModel& model);
    // Follows the colour of the one element of that name (kinds 0, 2 and 3).
    void ConnectToMultiImageAreaModelForSpecificElement(MultiImageModel& model, const std::string& element);

private:
    void SetMixState(const std::string& name, Types::ElementalMapType type, bool mixState) override;
    void SetColor(const std::string& name, Types::ElementalMapType type,
                  const Imaging::rgb_type<unsigned char>& color) override;
    void SetSelectedElement(const std::string& name, Types::ElementalMapType type, bool selected) override;
    void SetVisibility(bool visible) override;

    void AddConnection(fastsignals::connection&& connection);
    static Imaging::rgb_type<unsigned char> ToRgb(const QColor& color);
    // Kinds 0, 2 and 3: element maps of detectors and of EDS and EELS elements.
    static bool IsElementMap(Types::ElementalMapType type);

    Experiment& m_experiment;
    Threading::BackgroundWorker& m_worker;
    Types::Label m_label;
    Threading::ModelAttachment m_attachment;
    std::vector<fastsignals::scoped_connection> m_connections;
};

} // namespace Qyr::Oskel::DataModel

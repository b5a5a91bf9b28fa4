#pragma once
// MultiImageDisplay: several image displays shown side by side as one group (the element maps of a
// spectrum image, the images of a drift-detector group). The layout owns the members; the group
// only refers to them, tells its view which presenters belong to it and keeps each member's
// colour and mix selection in a MultiImageModel: the given one (then the group is a colour mix and
// shares colours and selections with whoever else uses that model), else a model of its own.
// Worker thread only.

#include "ExperimentExport.h"

#include "Displays/Display.h"
#include "Settings/MultiImageModel.h"
#include "presenters/DisplayWindows.h"

#include "Types/ElementalMapType.h"
#include "Types/InterpolationMode.h"

#include <list>
#include <memory>
#include <vector>

namespace Qyr::Oskel::DataModel {

class ImageDisplay;

class EXPERIMENT_EXPORT MultiImageDisplay : public Display,
                                            public Threading::Model<Model::IMultiImageDisplay, Presenter::MultiImageDisplay>
{
public:
    MultiImageDisplay(ModifiableNode& parent, Threading::BackgroundWorker& worker, const std::wstring& label,
                      const std::string& id, MultiImageModel* model,
                      const std::set<Types::DisplayCapability>& capabilities);
    ~MultiImageDisplay() override;

    void UpdateProgress(const std::map<Types::ProcessingStep, double>&) override {}

    bool IsColorMix() const { return m_isColorMix; }
    MultiImageModel& GetMultiImageModel() const { return *m_model; }
    // The given model; null for a group with a model of its own.
    MultiImageModel* GetModel() const { return m_isColorMix ? m_model : nullptr; }

    // Appends the image display as a member (once). The member's model entry is checked before
    // anything changes: a display whose capabilities name no element-map kind ("not supported
    // image type") or, in a colour mix, that has no entry in the shared model leaves the group as
    // it was.
    void AttachDisplay(ImageDisplay* display);
    // Takes the display out of the members; unknown displays change nothing.
    void DetachDisplay(ImageDisplay* display);
    void DetachAll();
    // A copy of the members, in attach order.
    std::list<ImageDisplay*> GetDisplays() const;

    void SetColor(ImageDisplay& display, const Imaging::rgb_type<unsigned char>& color);
    void SetSelectionState(ImageDisplay& display, bool selected);
    void UpdateInterpolationMode(Types::InterpolationMode mode);

    // The view's commands.
    void SetColor(std::shared_ptr<Presenter::ImageDisplay> display, const Imaging::rgb_type<unsigned char>& color) override;
    void SetSelectionState(std::shared_ptr<Presenter::ImageDisplay> display, bool selected) override;

private:
    static Types::ElementalMapId IdOf(const ImageDisplay& display);
    ImageDisplay* FindDisplay(const Types::ElementalMapId& id) const;
    ImageDisplay* FindDisplay(const std::shared_ptr<Presenter::ImageDisplay>& presenter) const;
    void HandleMixStateChanged(const Types::ElementalMapId& id, bool selected);
    void HandleColorChanged(const Types::ElementalMapId& id, const Imaging::rgb_type<unsigned char>& color);

    MultiImageModel m_ownModel;
    MultiImageModel* m_model;
    bool m_isColorMix;
    std::vector<ImageDisplay*> m_displays;
    fastsignals::scoped_connection m_mixStateConnection;
    fastsignals::scoped_connection m_colorConnection;
    Threading::ModelAttachment m_attachment;
};

} // namespace Qyr::Oskel::DataModel

#pragma once
// The model of one shape drawn on a display (a user annotation, a crop frame, an integration
// shape). Its state is the shape-data traits, which the presenter carries to the overlay on the
// GUI thread; as a data object its changes mark the experiment modified. Annotations are shared.

#include "ExperimentExport.h"

#include "Data/Data.h"
#include "Presenter/ShapeData.h"
#include "Types/Annotation.h"

#include <fastsignals/signal.h>

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

namespace Qyr::Oskel::Threading {
class BackgroundWorker;
}

namespace Qyr::Oskel::DataModel {

class EXPERIMENT_EXPORT Annotation : public Threading::Model<Model::IShapeData, Presenter::ShapeData>,
                                     public Data,
                                     public std::enable_shared_from_this<Annotation>
{
public:
    enum class Type : std::int32_t { Default = 0, Internal = 1 };

    static const Imaging::rgba_type<unsigned char> g_defaultColor;
    static constexpr double g_defaultLineWidth = 2.0;

    Annotation(Experiment& experiment, Threading::BackgroundWorker& worker);
    Annotation(Experiment& experiment, Threading::BackgroundWorker& worker, const Types::Annotation& value);
    Annotation(Experiment& experiment, Threading::BackgroundWorker& worker,
               std::shared_ptr<Presenter::ShapeData> presenter);
    ~Annotation() override;

    // The value form: the shape and every property that is not at its default.
    Types::Annotation GetData();

    const polymorphic_value<Types::Shape>& GetGeometry() const;
    // An empty shape is ignored: nothing is reported and the shape is kept.
    void SetGeometry(polymorphic_value<Types::Shape> shape);

    // Each setter reports a modification, then stores and announces the value when it differs.
    std::optional<std::wstring> GetLabel();
    void SetLabel(const std::wstring& label);
    std::optional<Imaging::rgba_type<unsigned char>> GetColor();
    void SetColor(const Imaging::rgba_type<unsigned char>& color);
    void ResetColor();
    std::optional<Types::Font> GetFont();
    void SetFont(const Types::Font& font);
    void ResetFont();
    std::optional<double> GetLineWidth();
    void SetLineWidth(double width);
    void ResetLineWidth();
    std::optional<bool> GetShowEdgeLengths();
    void SetShowEdgeLengths(bool show);
    void ResetShowEdgeLengths();

    Type GetAnnotationType() const { return m_type; }
    void SetAnnotationType(Type type) { m_type = type; }

    fastsignals::connection ConnectLabelChangedSignal(fastsignals::function<void(const std::wstring&)> slot);
    fastsignals::connection ConnectShapeChangedSignal(
        fastsignals::function<void(const polymorphic_value<Types::Shape>&)> slot);
    fastsignals::connection OnDestroyed(fastsignals::function<void()> slot);

    // Tells the view that the annotation goes away, then fires the destroyed signal; only the
    // first call has an effect.
    void NotifyDestruction();

private:
    void Assign(const Types::Annotation& value);
    void ConnectTraitsToModifiedState();
    void Finish(Threading::BackgroundWorker& worker);

    Threading::BackgroundWorker& m_worker;
    Type m_type = Type::Default;
    std::unique_ptr<fastsignals::signal<void()>> m_destroyed;
    std::once_flag m_destructionOnce;
    Threading::ModelAttachment m_attachment;
};

} // namespace Qyr::Oskel::DataModel

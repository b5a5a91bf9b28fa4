/*
 * Holds the editable state of one drawn shape as traits, one per property, and turns their changes
 * into modification reports for the experiment. The constructors all end in Finish, which wires
 * the traits first and attaches the object to the worker afterwards. A setter reports under its
 * own name and then sets the trait, whose change signal reports again with an empty reason. The
 * optional getters map a default value to nullopt and Assign maps nullopt back to the default, so
 * a value from GetData can be used to build an equal annotation. Destruction goes through
 * NotifyDestruction before the attachment is undone.
 */
#include "Annotations/Annotation.h"

#include "Experiment/Experiment.h"

#include <any>

namespace Qyr::Oskel::DataModel {

// Doubles as the mark for "no colour set": GetColor answers nullopt for exactly this value, so
// changing it also changes which stored colours count as unset.
const Imaging::rgba_type<unsigned char> Annotation::g_defaultColor{0, 255, 0, 255};

namespace AnnotationDetail {
// These texts are the reasons given to SetModified by the explicit operations; reports that come
// from a trait's own signal carry an empty reason instead.
constexpr const char* g_setColor = "Qyr::Oskel::DataModel::Annotation::SetColor";
constexpr const char* g_resetColor = "Qyr::Oskel::DataModel::Annotation::ResetColor";
constexpr const char* g_setFont = "Qyr::Oskel::DataModel::Annotation::SetFont";
constexpr const char* g_resetFont = "Qyr::Oskel::DataModel::Annotation::ResetFont";
constexpr const char* g_setLineWidth = "Qyr::Oskel::DataModel::Annotation::SetLineWidth";
constexpr const char* g_resetLineWidth = "Qyr::Oskel::DataModel::Annotation::ResetLineWidth";
constexpr const char* g_setShowEdgeLengths = "Qyr::Oskel::DataModel::Annotation::SetShowEdgeLengths";
constexpr const char* g_resetShowEdgeLengths = "Qyr::Oskel::DataModel::Annotation::ResetShowEdgeLengths";
constexpr const char* g_setLabel = "Qyr::Oskel::DataModel::Annotation::SetLabel";
constexpr const char* g_setGeometry = "Qyr::Oskel::DataModel::Annotation::SetGeometry";
} // namespace AnnotationDetail

// Assign is not called on this path, so the traits keep the values their own construction gave
// them.
Annotation::Annotation(Experiment& experiment, Threading::BackgroundWorker& worker)
    : Annotation(experiment, worker, std::make_shared<Presenter::ShapeData>())
{
}

Annotation::Annotation(Experiment& experiment, Threading::BackgroundWorker& worker, const Types::Annotation& value)
    : Threading::Model<Model::IShapeData, Presenter::ShapeData>(std::make_shared<Presenter::ShapeData>())
    , Data(experiment)
    , m_worker(worker)
    , m_destroyed(std::make_unique<fastsignals::signal<void()>>())
{
    // The values are assigned while no trait is connected to SetModified yet, so building an
    // annotation from stored data reports no modification through the traits. With the two calls
    // swapped, each tracked value that differs would report one.
    Assign(value);
    Finish(worker);
}

// A null presenter is replaced with a new one, so the base class receives a valid pointer either
// way.
Annotation::Annotation(Experiment& experiment, Threading::BackgroundWorker& worker,
                       std::shared_ptr<Presenter::ShapeData> presenter)
    : Threading::Model<Model::IShapeData, Presenter::ShapeData>(
          presenter ? std::move(presenter) : std::make_shared<Presenter::ShapeData>())
    , Data(experiment)
    , m_worker(worker)
    , m_destroyed(std::make_unique<fastsignals::signal<void()>>())
{
    Finish(worker);
}

void Annotation::Finish(Threading::BackgroundWorker& worker)
{
    ConnectTraitsToModifiedState();
    // Attaching hands out *this, so it comes after the wiring; the result is kept because the
    // destructor needs it to detach.
    m_attachment = Threading::ModelSource<Model::IShapeData>::Attach(worker, *this);
}

Annotation::~Annotation()
{
    // Listeners are told first, while the view, the traits and the signal still exist. When the
    // last shared_ptr is what ends the object, shared_from_this already throws at this point, so a
    // slot cannot extend its life.
    NotifyDestruction();
    Threading::ModelSource<Model::IShapeData>::Detach(m_attachment);
    m_destroyed.reset();
}

// m_role is not tracked: a change of the role alone reports no modification through this path.
void Annotation::ConnectTraitsToModifiedState()
{
    // Each tracked trait reports with an empty reason; a trait that is being destroyed does not.
    auto track = [this](auto& trait) {
        // The slot keeps the trait's address and this by value. The returned connection may be
        // dropped, since a fastsignals connection does not disconnect when it goes out of scope.
        auto* t = &trait;
        trait.Changed().connect([this, t](const std::any&) {
            if (!t->IsDestroyed())
                SetModified({});
        });
    };
    track(m_pShapeTrait);
    track(m_label);
    track(m_color);
    track(m_font);
    track(m_showEdgeLengths);
    track(m_lineWidth);
}

// The inverse of the optional getters. A missing line width is stored as 2.0 and read back as
// nullopt; a width given explicitly as 2.0 reads back as nullopt too.
void Annotation::Assign(const Types::Annotation& value)
{
    m_role.Set(value.role);
    m_pShapeTrait.Set(value.shape);
    m_label.Set(value.label.value_or(std::wstring()));
    m_color.Set(value.color.value_or(g_defaultColor));
    m_font.Set(value.font.value_or(Types::DefaultFont));
    m_showEdgeLengths.Set(value.showEdgeLengths.value_or(false));
    m_lineWidth.Set(value.lineWidth.value_or(g_defaultLineWidth));
}

Types::Annotation Annotation::GetData()
{
    Types::Annotation value;
    value.shape = m_pShapeTrait.Get();
    // The role is copied only when one is set; otherwise the field keeps its state from the
    // default-constructed value.
    if (m_role.Get())
        value.role = m_role.Get();
    value.label = GetLabel();
    value.lineWidth = GetLineWidth();
    value.showEdgeLengths = GetShowEdgeLengths();
    value.color = GetColor();
    value.font = GetFont();
    return value;
}

const polymorphic_value<Types::Shape>& Annotation::GetGeometry() const
{
    return m_pShapeTrait.Get();
}

void Annotation::SetGeometry(polymorphic_value<Types::Shape> shape)
{
    if (!shape)
        return;
    // The report precedes the store, so while SetModified runs GetGeometry still returns the old
    // shape. The other setters keep the same order.
    SetModified(AnnotationDetail::g_setGeometry);
    m_pShapeTrait.Set(std::move(shape));
}

// An empty text means "no label", so SetLabel with an empty string is the way to clear it; there
// is no reset method for the label.
std::optional<std::wstring> Annotation::GetLabel()
{
    if (m_label.Get().empty())
        return std::nullopt;
    return m_label.Get();
}

void Annotation::SetLabel(const std::wstring& label)
{
    SetModified(AnnotationDetail::g_setLabel);
    m_label.Set(label);
}

std::optional<Imaging::rgba_type<unsigned char>> Annotation::GetColor()
{
    if (m_color.Get() == g_defaultColor)
        return std::nullopt;
    return m_color.Get();
}

void Annotation::SetColor(const Imaging::rgba_type<unsigned char>& color)
{
    SetModified(AnnotationDetail::g_setColor);
    m_color.Set(color);
}

void Annotation::ResetColor()
{
    SetModified(AnnotationDetail::g_resetColor);
    // Nothing is erased: the default is stored as an ordinary value, and GetColor then reads it as
    // unset.
    m_color.Set(g_defaultColor);
}

std::optional<Types::Font> Annotation::GetFont()
{
    if (m_font.Get() == Types::DefaultFont)
        return std::nullopt;
    return m_font.Get();
}

void Annotation::SetFont(const Types::Font& font)
{
    SetModified(AnnotationDetail::g_setFont);
    m_font.Set(font);
}

void Annotation::ResetFont()
{
    SetModified(AnnotationDetail::g_resetFont);
    m_font.Set(Types::DefaultFont);
}

std::optional<double> Annotation::GetLineWidth()
{
    // Exact comparison of doubles is right here because a reset stores the very same constant; a
    // width of 2.001 counts as set.
    if (m_lineWidth.Get() == g_defaultLineWidth)
        return std::nullopt;
    return m_lineWidth.Get();
}

void Annotation::SetLineWidth(double width)
{
    SetModified(AnnotationDetail::g_setLineWidth);
    m_lineWidth.Set(width);
}

void Annotation::ResetLineWidth()
{
    SetModified(AnnotationDetail::g_resetLineWidth);
    m_lineWidth.Set(g_defaultLineWidth);
}

// The result is either true or nullopt, never false, because false is the default.
std::optional<bool> Annotation::GetShowEdgeLengths()
{
    if (!m_showEdgeLengths.Get())
        return std::nullopt;
    return true;
}

void Annotation::SetShowEdgeLengths(bool show)
{
    SetModified(AnnotationDetail::g_setShowEdgeLengths);
    m_showEdgeLengths.Set(show);
}

void Annotation::ResetShowEdgeLengths()
{
    SetModified(AnnotationDetail::g_resetShowEdgeLengths);
    m_showEdgeLengths.Set(false);
}

fastsignals::connection Annotation::ConnectLabelChangedSignal(fastsignals::function<void(const std::wstring&)> slot)
{
    auto* trait = &m_label;
    // The any_cast to a const reference avoids copying the string. The trait is asked first, so
    // nothing is cast or forwarded while it is being destroyed.
    return m_label.Changed().connect([slot = std::move(slot), trait](const std::any& value) {
        if (!trait->IsDestroyed())
            slot(std::any_cast<const std::wstring&>(value));
    });
}

fastsignals::connection Annotation::ConnectShapeChangedSignal(
    fastsignals::function<void(const polymorphic_value<Types::Shape>&)> slot)
{
    return m_pShapeTrait.Changed().connect([slot = std::move(slot)](const std::any& value) {
        slot(std::any_cast<const polymorphic_value<Types::Shape>&>(value));
    });
}

fastsignals::connection Annotation::OnDestroyed(fastsignals::function<void()> slot)
{
    // The signal fires once at most in a normal run, so a slot connected after NotifyDestruction
    // has run is not called any more.
    return m_destroyed->connect(std::move(slot));
}

void Annotation::NotifyDestruction()
{
    // An owner's early call and the later one from the destructor share this flag. If a slot
    // throws, call_once leaves the flag unset and the next call runs the block again. A slot must
    // not call NotifyDestruction itself, since call_once does not allow re-entry on the same flag.
    std::call_once(m_destructionOnce, [this] {
        View().NotifyDestruction();
        if (m_destroyed)
            (*m_destroyed)();
    });
}

} // namespace Qyr::Oskel::DataModel

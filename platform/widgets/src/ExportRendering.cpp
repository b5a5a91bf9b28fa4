/*
 * Draws a chain of presenters into a QImage in memory by giving each presenter a view node and
 * asking the top node for its picture. MakeNode picks the node type from the presenter's type and
 * attaches it; nodes with children build theirs through the same function during a render, so a
 * call recurses down to the GL nodes, which copy pixels out of a shared buffer. RenderScalar
 * passes plain values upwards while they still exist, RenderColor passes finished colours, and an
 * empty scalar tells the parent to fall back on colours. One Context travels through the whole
 * render: it carries the interpolation mode down and the image metadata up, and rotations rewrite
 * that metadata on the way back. The free functions at the end do the arithmetic for levels and
 * rotation and keep no state.
 */
#include "ExportRendering.h"

#include "DisplayBuffers/SharedBuffer.h"
#include "DisplayBuffers/UpdateImage.h"
#include "ImagingTypes/PixelUnits.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <map>

namespace Qyr::Oskel::Widgets::ExportRendering {

Node::~Node() = default;

// Levels, rotation and mix nodes keep this empty answer, which sends their parents to RenderColor.
std::optional<Scalar> Node::RenderScalar(Context&)
{
    return std::nullopt;
}

namespace Detail {

// Copies the bytes instead of casting the pointer, because a pixel address need not be aligned for
// T. 64-bit integers beyond 2^53 lose their lowest digits in the conversion to double.
template <class T>
double Read(const std::uint8_t* p)
{
    T value;
    std::memcpy(&value, p, sizeof(T));
    return static_cast<double>(value);
}

// The scalar value of a pixel; complex pixels give their modulus (colour pixels are drawn in
// their colours, not through a scalar).
double Value(const Imaging::dynamic_image_ref& image, unsigned int x, unsigned int y)
{
    const std::uint8_t* p = image.PixelAddress(x, y);
    switch (image.pixel_type) {
    case Imaging::PixelType::UInt8: return Read<std::uint8_t>(p);
    case Imaging::PixelType::UInt16: return Read<std::uint16_t>(p);
    case Imaging::PixelType::UInt32: return Read<std::uint32_t>(p);
    case Imaging::PixelType::UInt64: return Read<std::uint64_t>(p);
    case Imaging::PixelType::Int8: return Read<std::int8_t>(p);
    case Imaging::PixelType::Int16: return Read<std::int16_t>(p);
    case Imaging::PixelType::Int32: return Read<std::int32_t>(p);
    case Imaging::PixelType::Int64: return Read<std::int64_t>(p);
    case Imaging::PixelType::Float32: return Read<float>(p);
    case Imaging::PixelType::Float64: return Read<double>(p);
    // The imaginary part directly follows the real part, 4 or 8 bytes further on. A pixel of 3 +
    // 4i gives 5; hypot avoids the overflow that squaring large parts could cause.
    case Imaging::PixelType::ComplexFloat32: return std::hypot(Read<float>(p), Read<float>(p + 4));
    case Imaging::PixelType::ComplexFloat64: return std::hypot(Read<double>(p), Read<double>(p + 8));
    // Callers sort colour images out with IsColour before asking for values, so this branch just
    // completes the switch.
    case Imaging::PixelType::RGB24:
    case Imaging::PixelType::BGR24: break;
    }
    return 0.0;
}

bool IsColour(Imaging::PixelType::type type)
{
    return type == Imaging::PixelType::RGB24 || type == Imaging::PixelType::BGR24;
}

// A colour image (RGB24 or BGR24) as the opaque picture of its colours.
QImage ColourPicture(const Imaging::dynamic_image_ref& image)
{
    // Decides which end of the three bytes is red: the bytes 10, 20, 30 of a BGR24 pixel become
    // red 30, green 20, blue 10.
    const bool blueFirst = image.pixel_type == Imaging::PixelType::BGR24;
    QImage picture(static_cast<int>(image.size.width), static_cast<int>(image.size.height), QImage::Format_ARGB32);
    for (unsigned int y = 0; y < image.size.height; ++y) {
        auto* out = reinterpret_cast<QRgb*>(picture.scanLine(static_cast<int>(y)));
        for (unsigned int x = 0; x < image.size.width; ++x) {
            const std::uint8_t* p = image.PixelAddress(x, y);
            out[x] = blueFirst ? qRgba(p[2], p[1], p[0], 255) : qRgba(p[0], p[1], p[2], 255);
        }
    }
    return picture;
}

QImage GreyOf(const Scalar& image)
{
    LevelSettings settings;
    // Replaces the default fraction of 0.001, so nothing is clipped: black is the smallest finite
    // value and white the largest. With values from 10 to 30, a 20 lands halfway along the colour
    // table.
    settings.outlierFraction = 0.0;
    return ApplyLevels(image, settings);
}

// The picture of any node: its colour rendering, or its scalar image with automatic levels.
QImage ColorOf(Node& node, Context& context)
{
    // The scalar is tried first. A colour GL image answers empty here although its pixels were
    // already copied to learn the type, and RenderColor then copies them again.
    if (auto scalar = node.RenderScalar(context))
        return GreyOf(*scalar);
    return node.RenderColor(context);
}

// Joins the view interface to shared ownership of its presenter. Attaching is a step of its own
// because the presenter may call the view's virtual functions at once, and during construction
// these would not reach the derived node.
template <class IView, class P>
class Attached : public QObject, public IView
{
public:
    explicit Attached(std::shared_ptr<P> presenter) : m_presenter(std::move(presenter)) {}
    ~Attached() override
    {
        if (m_attached)
            m_presenter->GetViewSource().DetachView(static_cast<IView&>(*this));
    }
    void AttachToPresenter()
    {
        m_presenter->GetViewSource().AttachView(static_cast<IView&>(*this));
        // Set after AttachView has returned, so a node that was never attached, or whose attaching
        // threw, is not detached by the destructor.
        m_attached = true;
    }

protected:
    std::shared_ptr<P> m_presenter;
    bool m_attached = false;
};

// A child presenter followed lazily: the node is rebuilt when the presenter changes.
class ChildSlot
{
public:
    // Compares presenters by pointer and keeps the node as long as the presenter is the same. A
    // null presenter drops the node; one of an unsupported kind leaves a null node and is not
    // tried again until the presenter changes. The slot owns the result, so the pointer is good
    // until a call with another presenter.
    Node* Get(const std::shared_ptr<Threading::BasePresenter>& presenter)
    {
        if (presenter != m_presenter) {
            // The old node goes first, while its presenter is still held, so its view is detached
            // before the new one is attached.
            m_node.reset();
            m_presenter = presenter;
            if (presenter)
                m_node = MakeNode(presenter);
        }
        return m_node.get();
    }

private:
    std::shared_ptr<Threading::BasePresenter> m_presenter;
    std::unique_ptr<Node> m_node;
};

class GLNode : public Node, public Attached<View::IGL, Presenter::GL>
{
public:
    using Attached::Attached;
    void Attach() override { AttachToPresenter(); }
    // A colour image in its colours (the levels, gamma and colour table map one value to a
    // colour, and a colour image has three); every other image through its scalar values.
    QImage RenderColor(Context& context) override
    {
        std::vector<std::uint8_t> pixels;
        Imaging::dynamic_image_ref image;
        if (!Shown(pixels, image, context))
            return QImage();
        if (IsColour(image.pixel_type))
            return ColourPicture(image);
        return GreyOf(ScalarOf(image));
    }
    std::optional<Scalar> RenderScalar(Context& context) override
    {
        std::vector<std::uint8_t> pixels;
        Imaging::dynamic_image_ref image;
        if (!Shown(pixels, image, context) || IsColour(image.pixel_type))
            return std::nullopt;
        return ScalarOf(image);
    }

private:
    // The pixels the buffer holds, and the chain's metadata where none was taken before.
    bool Shown(std::vector<std::uint8_t>& pixels, Imaging::dynamic_image_ref& image, Context& context)
    {
        // The local shared pointer keeps the buffer alive during the copy, even if the view is
        // given another buffer meanwhile.
        const std::shared_ptr<Types::SharedBuffer> buffer = m_buffer.Get();
        if (!buffer || !buffer->CopyPixels(pixels, image))
            return false;
        // Reached only after a successful copy, so an image without readable pixels supplies no
        // metadata. In a mix of two GL images the first one drawn wins and the second leaves the
        // context as it is.
        if (!context.metadata)
            context.metadata = m_updateImage.Get().metadata;
        return true;
    }
    static Scalar ScalarOf(const Imaging::dynamic_image_ref& image)
    {
        Scalar scalar;
        scalar.width = static_cast<int>(image.size.width);
        scalar.height = static_cast<int>(image.size.height);
        // Widened before multiplying: 50000 by 50000 pixels are 2.5e9 values, more than an int
        // holds. The row index in the loop below is widened for the same reason.
        scalar.values.resize(std::size_t(scalar.width) * scalar.height);
        for (unsigned int y = 0; y < image.size.height; ++y)
            for (unsigned int x = 0; x < image.size.width; ++x)
                scalar.values[std::size_t(y) * scalar.width + x] = Value(image, x, y);
        return scalar;
    }
};

// Hands its child's values up unchanged, so a levels node above it works as if it sat directly on
// the GL image.
class ComplexNode : public Node, public Attached<View::IDisplayComplexImage, Presenter::DisplayComplexImage>
{
public:
    using Attached::Attached;
    void Attach() override { AttachToPresenter(); }
    QImage RenderColor(Context& context) override
    {
        auto scalar = RenderScalar(context);
        if (scalar)
            return GreyOf(*scalar);
        // Reached when the child has no scalar, as with a colour image; the child then draws
        // itself.
        Node* child = m_slot.Get(ChildPresenter());
        return child ? child->RenderColor(context) : QImage();
    }
    std::optional<Scalar> RenderScalar(Context& context) override
    {
        Node* child = m_slot.Get(ChildPresenter());
        return child ? child->RenderScalar(context) : std::nullopt;
    }

private:
    // Read anew on each render, so a child replaced in the view is picked up by the slot the next
    // time the node draws.
    std::shared_ptr<Threading::BasePresenter> ChildPresenter() const { return View::IDisplayComplexImage::m_child.Get(); }
    ChildSlot m_slot;
};

class LevelsNode : public Node, public Attached<View::IDisplayLevels, Presenter::DisplayLevels>
{
public:
    using Attached::Attached;
    void Attach() override { AttachToPresenter(); }
    QImage RenderColor(Context& context) override
    {
        // Here child is the property inherited from the view interface, while m_child is the slot
        // holding the node built for it.
        Node* node = m_child.Get(child.Get());
        if (!node)
            return QImage();
        auto scalar = node->RenderScalar(context);
        // Without one value per pixel there is nothing to level: colour images, rotations and
        // mixes pass through, and gamma, inversion and colour table have no effect on them.
        if (!scalar)
            return node->RenderColor(context);
        // The settings are collected at render time, so the picture follows the current properties
        // and nothing needs to be kept in step with them.
        LevelSettings settings;
        settings.autoLevels = autoLevels.Get();
        settings.autoWhiteMode = autoWhiteMode.Get();
        settings.manualLevels = manualLevels.Get();
        settings.gamma = gamma.Get();
        settings.inverted = inverted.Get();
        settings.colorLut = colorLut.Get();
        settings.outlierFraction = outlierFraction.Get();
        return ApplyLevels(*scalar, settings);
    }

private:
    ChildSlot m_child;
};

// The presenter's calls just store child, angle and mode; all work happens in RenderColor. The
// child node is built there too, not in SetChild.
class RotationNode : public Node, public Attached<View::IRotation, Presenter::Rotation>
{
public:
    using Attached::Attached;
    void Attach() override { AttachToPresenter(); }
    void SetChild(std::shared_ptr<Threading::BasePresenter> presenter) override { m_presenterOfChild = std::move(presenter); }
    void ClearChild() override { m_presenterOfChild.reset(); }
    void SetRotation(double angle) override { m_angle = angle; }
    void SetMode(int mode) override { m_mode = mode; }
    void SetParentRotation(double angle) override { m_parent = angle; }

    QImage RenderColor(Context& context) override
    {
        Node* node = m_child.Get(m_presenterOfChild);
        if (!node)
            return QImage();
        // The chain's metadata is that of the first image reached: turned here only when it came
        // from below this rotation.
        const bool ownMetadata = !context.metadata;
        // Rendering the child may fill context.metadata, so ownMetadata has to be taken before
        // this line and turnsMetadata after it. In a mix of two rotations, the second finds the
        // first one's metadata and leaves it untouched.
        const QImage picture = ColorOf(*node, context);
        if (picture.isNull())
            return picture;
        double sideX = 1.0, sideY = 1.0;
        const bool turnsMetadata = ownMetadata && context.metadata && std::isfinite(m_angle) && m_angle != 0.0;
        std::optional<MetadataLib::BinaryResultSection> source;
        if (turnsMetadata) {
            // A copy of the section as it was before the turn: TurnMetadata overwrites pixel size
            // and units in place, and PlaceTurnedCorner needs both states.
            source = context.metadata->BinaryResult;
            TurnMetadata(*context.metadata, m_angle, sideX, sideY);
        }
        // Sits between the two metadata steps because it needs the pixel sides from TurnMetadata,
        // while the corner depends on the final size of the turned picture.
        QImage turned = Rotate(picture, m_angle, m_mode, context.interpolation, sideX, sideY);
        if (turnsMetadata)
            PlaceTurnedCorner(context.metadata->BinaryResult, *source, picture.width(), picture.height(), turned.width(),
                              turned.height());
        return turned;
    }

private:
    std::shared_ptr<Threading::BasePresenter> m_presenterOfChild;
    ChildSlot m_child;
    double m_angle = 0.0;
    int m_mode = 0;
    double m_parent = 0.0;
};

// Draws its layers in list order, the first at the bottom, all aligned at the top left corner.
class MixNode : public Node, public Attached<View::IColorMix, Presenter::ColorMix>
{
public:
    using Attached::Attached;
    void Attach() override { AttachToPresenter(); }
    void AddChild(std::shared_ptr<Threading::BasePresenter> presenter) override
    {
        // A presenter appears at most once. Adding it again keeps its place and colour, and a null
        // presenter is ignored.
        if (!presenter || Find(presenter))
            return;
        Layer layer;
        layer.presenter = presenter;
        m_layers.push_back(std::move(layer));
    }
    void SetChildOrder(std::shared_ptr<Threading::BasePresenter> presenter, int position) override
    {
        auto it = std::find_if(m_layers.begin(), m_layers.end(), [&](const Layer& l) { return l.presenter == presenter; });
        if (it == m_layers.end())
            return;
        Layer layer = std::move(*it);
        m_layers.erase(it);
        // The position is clamped after the layer was taken out, so it is the layer's final index.
        // Moving A to 2 in A, B, C leaves B, C and inserts at 2, giving B, C, A; -1 means the
        // front and 9 the end.
        const auto at = std::clamp<std::ptrdiff_t>(position, 0, static_cast<std::ptrdiff_t>(m_layers.size()));
        m_layers.insert(m_layers.begin() + at, std::move(layer));
    }
    void RemoveChild(std::shared_ptr<Threading::BasePresenter> presenter) override
    {
        // Erasing a layer also destroys its node, which detaches the view from that presenter.
        m_layers.erase(std::remove_if(m_layers.begin(), m_layers.end(), [&](const Layer& l) { return l.presenter == presenter; }),
                       m_layers.end());
    }
    void SetChildColor(std::shared_ptr<Threading::BasePresenter> presenter, const Types::MixColor& color) override
    {
        if (Layer* layer = Find(presenter))
            layer->color = color;
    }
    // Mode 1 adds the layers; every other value blends them by alpha.
    void SetBlendMode(int mode) override { m_additive = mode == 1; }

    QImage RenderColor(Context& context) override
    {
        std::vector<std::pair<QImage, Types::MixColor>> pictures;
        int width = 0;
        int height = 0;
        for (Layer& layer : m_layers) {
            // Nodes are built at the first render after the layer was added. A presenter no node
            // exists for is tried again on each render and skipped.
            if (!layer.node)
                layer.node = MakeNode(layer.presenter);
            if (!layer.node)
                continue;
            QImage picture = ColorOf(*layer.node, context);
            if (picture.isNull())
                continue;
            // The canvas takes the largest width and the largest height separately: layers of
            // 100x50 and 60x80 give 100x80.
            width = std::max(width, picture.width());
            height = std::max(height, picture.height());
            // The loops below read scan lines as QRgb, which holds for this format. The colour is
            // copied along with the picture so that skipped layers cannot shift the pairing.
            pictures.emplace_back(picture.convertToFormat(QImage::Format_ARGB32), layer.color);
        }
        if (pictures.empty())
            return QImage();
        QImage result(width, height, QImage::Format_ARGB32);
        // Adding starts from opaque black, blending from full transparency, so places no layer
        // covers stay black or transparent.
        result.fill(m_additive ? qRgba(0, 0, 0, 255) : qRgba(0, 0, 0, 0));
        for (const auto& [picture, color] : pictures) {
            // Only the layer's alpha counts; the alpha of the picture's own pixels is not read.
            const double a = color.a / 255.0;
            const double cr = color.r / 255.0, cg = color.g / 255.0, cb = color.b / 255.0;
            for (int y = 0; y < picture.height(); ++y) {
                const auto* in = reinterpret_cast<const QRgb*>(picture.constScanLine(y));
                auto* out = reinterpret_cast<QRgb*>(result.scanLine(y));
                for (int x = 0; x < picture.width(); ++x) {
                    const double r = qRed(in[x]) * cr, g = qGreen(in[x]) * cg, b = qBlue(in[x]) * cb;
                    if (m_additive) {
                        // Clamped after each layer: a red of 200 tinted with 128 at full alpha
                        // adds 100, and on top of 180 the sum of 280 becomes 255.
                        out[x] = qRgba(std::min(255, qRed(out[x]) + int(std::lround(r * a))),
                                       std::min(255, qGreen(out[x]) + int(std::lround(g * a))),
                                       std::min(255, qBlue(out[x]) + int(std::lround(b * a))), 255);
                    } else {
                        // The two weights add up to 1, so colours stay within 0 to 255. A layer
                        // alpha of 51 gives a = 0.2, and red 200 over red 100 becomes 100 * 0.8 +
                        // 200 * 0.2 = 120.
                        const double keep = 1.0 - a;
                        out[x] = qRgba(int(std::lround(qRed(out[x]) * keep + r * a)), int(std::lround(qGreen(out[x]) * keep + g * a)),
                                       int(std::lround(qBlue(out[x]) * keep + b * a)),
                                       std::min(255, int(std::lround(qAlpha(out[x]) * keep + 255 * a))));
                    }
                }
            }
        }
        return result;
    }

private:
    struct Layer {
        std::shared_ptr<Threading::BasePresenter> presenter;
        // Opaque white scales every channel by 1, so a layer without a colour of its own shows its
        // picture unchanged.
        Types::MixColor color{255, 255, 255, 255};
        std::unique_ptr<Node> node;
    };
    // The pointer refers into m_layers and is invalid once layers are added, moved or removed.
    Layer* Find(const std::shared_ptr<Threading::BasePresenter>& presenter)
    {
        for (Layer& layer : m_layers)
            if (layer.presenter == presenter)
                return &layer;
        return nullptr;
    }
    std::vector<Layer> m_layers;
    bool m_additive = false;
};

} // namespace Detail

namespace Detail {

// A null presenter fails every cast and yields null, just like one of an unknown kind.
std::unique_ptr<Node> MakeUnattached(const std::shared_ptr<Threading::BasePresenter>& presenter)
{
    if (auto levels = std::dynamic_pointer_cast<Presenter::DisplayLevels>(presenter))
        return std::make_unique<Detail::LevelsNode>(levels);
    if (auto complex = std::dynamic_pointer_cast<Presenter::DisplayComplexImage>(presenter))
        return std::make_unique<Detail::ComplexNode>(complex);
    if (auto rotation = std::dynamic_pointer_cast<Presenter::Rotation>(presenter))
        return std::make_unique<Detail::RotationNode>(rotation);
    if (auto mix = std::dynamic_pointer_cast<Presenter::ColorMix>(presenter))
        return std::make_unique<Detail::MixNode>(mix);
    if (auto gl = std::dynamic_pointer_cast<Presenter::GL>(presenter))
        return std::make_unique<Detail::GLNode>(gl);
    return nullptr;
}

} // namespace Detail

std::unique_ptr<Node> MakeNode(const std::shared_ptr<Threading::BasePresenter>& presenter)
{
    // Construction and attaching are split so that Attach runs on a complete object. Callers must
    // expect null.
    std::unique_ptr<Node> node = Detail::MakeUnattached(presenter);
    if (node)
        node->Attach();
    return node;
}

Imaging::range<double> ResolveLevels(const Scalar& image, const LevelSettings& settings)
{
    // Manual levels are returned as they stand, even equal or reversed; ApplyLevels copes with a
    // span that is not positive.
    if (!settings.autoLevels)
        return settings.manualLevels;
    std::vector<double> finite;
    // NaN would break the ordering nth_element relies on, and an infinity could become a level, so
    // both are left out.
    finite.reserve(image.values.size());
    for (double v : image.values)
        if (std::isfinite(v))
            finite.push_back(v);
    if (finite.empty())
        return {0.0, 0.0};
    // Limiting the fraction to at most 0.5 keeps the low rank from passing the high one. For the
    // values 9, 1, 5, 3, 7 and a fraction of 0.25, last is 4, low 1 and high 3, so black is 3 and
    // white 7; the automatic white mode would take 9.
    const double fraction = std::clamp(std::isfinite(settings.outlierFraction) ? settings.outlierFraction : 0.0, 0.0, 0.5);
    const auto last = finite.size() - 1;
    const auto low = static_cast<std::size_t>(std::floor(fraction * double(last)));
    const auto high = static_cast<std::size_t>(std::ceil((1.0 - fraction) * double(last)));
    std::nth_element(finite.begin(), finite.begin() + low, finite.end());
    // Copied out before the second nth_element, which rearranges the vector. Selecting a rank this
    // way spares a full sort.
    const double black = finite[low];
    double white;
    if (settings.autoWhiteMode) {
        white = *std::max_element(finite.begin(), finite.end());
    } else {
        std::nth_element(finite.begin(), finite.begin() + high, finite.end());
        white = finite[high];
    }
    return {black, white};
}

QImage ApplyLevels(const Scalar& image, const LevelSettings& settings)
{
    if (image.width <= 0 || image.height <= 0)
        return QImage();
    const Imaging::range<double> levels = ResolveLevels(image, settings);
    std::vector<Types::ColorLUT::Entry> palette;
    // A colour table that cannot deliver its palette, or delivers an empty one, is replaced by a
    // grey ramp so that the image is still drawn.
    try {
        palette = settings.colorLut.GetPalette();
    } catch (const std::exception&) {
        palette.clear();
    }
    if (palette.empty())
        for (int i = 0; i < 256; ++i)
            palette.push_back({static_cast<unsigned char>(i), static_cast<unsigned char>(i), static_cast<unsigned char>(i), 255});
    // An exponent of 0 would turn every share into 1, and a negative one would send 0 to infinity,
    // so unusable values count as 1.
    const double gamma = settings.gamma > 0.0 && std::isfinite(settings.gamma) ? settings.gamma : 1.0;
    // The share of the way from black to white, (v - black) / (white - black). Over the whole range
    // of the doubles (black -1e308, white 1e308) the span overflows to infinity and the distance
    // from black with it, and their ratio would be NaN: such a span is taken in halves (exact for
    // such large values), as the histogram does. A share beyond 0 to 1 saturates; one that is no
    // number (levels that are not finite) counts as black.
    const double span = levels.maximum - levels.minimum;
    // With black -1e308 and white 1e308, halfBlack is -5e307 and halfSpan 1e308, so a value of 0
    // gives 5e307 / 1e308 = 0.5.
    const bool halves = !std::isfinite(span);
    const double halfBlack = levels.minimum * 0.5;
    const double halfSpan = levels.maximum * 0.5 - halfBlack;
    QImage result(image.width, image.height, QImage::Format_ARGB32);
    for (int y = 0; y < image.height; ++y) {
        auto* out = reinterpret_cast<QRgb*>(result.scanLine(y));
        for (int x = 0; x < image.width; ++x) {
            const double v = image.values[std::size_t(y) * image.width + x];
            // Pixels that are not finite start at 0, positive infinity included. When the span is
            // not positive the levels act as a threshold: with both at 5, a 5 gives 0 and a 5.1
            // gives 1.
            double t;
            if (!std::isfinite(v))
                t = 0.0;
            else if (halves && halfSpan > 0.0)
                t = (v * 0.5 - halfBlack) / halfSpan;
            else if (span > 0.0)
                t = (v - levels.minimum) / span;
            else
                t = v > levels.minimum ? 1.0 : 0.0;
            t = t >= 0.0 ? std::min(t, 1.0) : 0.0;   // NaN counts as black
            // Gamma comes before inversion and the order shows: 0.5 with gamma 2 becomes 0.25 and
            // inverts to 0.75, whereas inverting first would end at 0.25.
            t = std::pow(t, gamma);
            if (settings.inverted)
                t = 1.0 - t;
            // Scaled to the palette's actual length. With 256 entries, 0.25 gives 63.75 and so
            // entry 64.
            const auto index = std::min<std::size_t>(palette.size() - 1, static_cast<std::size_t>(std::lround(t * double(palette.size() - 1))));
            const auto& entry = palette[index];
            // The alpha of the palette entry is dropped; the picture is opaque.
            out[x] = qRgba(entry.r, entry.g, entry.b, 255);
        }
    }
    return result;
}

void TurnMetadata(MetadataLib::Metadata& metadata, double radians, double& sideX, double& sideY)
{
    namespace units = Imaging::PixelUnits;
    // Set before the early returns, so the caller can pass both sides on to Rotate even when the
    // metadata stays as it was.
    sideX = sideY = 1.0;
    auto& result = metadata.BinaryResult;
    if (!result.PixelSize || !std::isfinite(radians) || radians == 0.0)
        return;
    // The factors bring both sides to one unit, since sides given in different units cannot be
    // compared by their numbers. Without factors the metadata is left alone.
    const auto factors = units::CommonFactors(units::Parse(result.PixelSizeXUnit), units::Parse(result.PixelSizeYUnit),
                                              result.PixelSizeXUnit == result.PixelSizeYUnit);
    const double px = result.PixelSize->first, py = result.PixelSize->second;
    if (!factors || !(px > 0) || !(py > 0) || !std::isfinite(px) || !std::isfinite(py))
        return;
    const auto [fx, fy] = *factors;
    const units::TurnedPixel turned = units::Turned(px * fx, py * fy, radians);
    // Value, unit and prefix power move together, so each side keeps its own unit on its new axis.
    if (turned.swapped) {
        result.PixelSize = std::pair{py, px};
        std::swap(result.PixelSizeXUnit, result.PixelSizeYUnit);
        std::swap(result.PixelSizeXUnitPrefixPower, result.PixelSizeYUnitPrefixPower);
    } else if (turned.resampled) {
        // Compared in the common unit. Sides of 2 and 1 in the same unit give side 1, sideX 2 and
        // sideY 1, so Rotate treats a 100x100 picture as a frame of 200x100 output pixels.
        const bool xSmaller = px * fx <= py * fy;
        const double side = xSmaller ? px * fx : py * fy;
        sideX = px * fx / side;
        sideY = py * fy / side;
        // The stored size is the smaller side in its own unit, not in the common one, which is why
        // that side's unit and prefix are copied to the other axis below.
        const double value = xSmaller ? px : py;
        result.PixelSize = std::pair{value, value};
        if (xSmaller) {
            result.PixelSizeYUnit = result.PixelSizeXUnit;
            result.PixelSizeYUnitPrefixPower = result.PixelSizeXUnitPrefixPower;
        } else {
            result.PixelSizeXUnit = result.PixelSizeYUnit;
            result.PixelSizeXUnitPrefixPower = result.PixelSizeYUnitPrefixPower;
        }
    }
}

void PlaceTurnedCorner(MetadataLib::BinaryResultSection& turned, const MetadataLib::BinaryResultSection& source,
                       int sourceWidth, int sourceHeight, int turnedWidth, int turnedHeight)
{
    namespace units = Imaging::PixelUnits;
    // On this and the next early return the turned section keeps the offset it already had.
    if (!source.Offset || !source.PixelSize || !turned.PixelSize)
        return;
    // Factors are worked out separately for the source and the turned section, because a swap or a
    // resampling may have changed the units per axis.
    const auto in = units::CommonFactors(units::Parse(source.PixelSizeXUnit), units::Parse(source.PixelSizeYUnit),
                                         source.PixelSizeXUnit == source.PixelSizeYUnit);
    const auto out = units::CommonFactors(units::Parse(turned.PixelSizeXUnit), units::Parse(turned.PixelSizeYUnit),
                                          turned.PixelSizeXUnit == turned.PixelSizeYUnit);
    if (!in || !out)
        return;
    const auto corner = units::TurnedCorner(source.Offset->X * in->first, source.Offset->Y * in->second, sourceWidth,
                                            sourceHeight, source.PixelSize->first * in->first,
                                            source.PixelSize->second * in->second, turnedWidth, turnedHeight,
                                            turned.PixelSize->first * out->first, turned.PixelSize->second * out->second);
    // Back from the common unit into the units the turned section now states for each axis.
    turned.Offset = MetadataLib::Vector2<double>{corner.first / out->first, corner.second / out->second};
}

QImage Rotate(const QImage& source, double radians, int cropMode, Types::InterpolationMode interpolation, double sideX,
              double sideY)
{
    // The sampling below reads scan lines as QRgb, which needs this format.
    const QImage input = source.convertToFormat(QImage::Format_ARGB32);
    // The source's frame measured in output pixels.
    const double w = input.width() * sideX, h = input.height() * sideY;
    const double c = std::cos(radians), s = std::sin(radians);
    // The bounding box of the whole rotated image.
    const double fullW = std::fabs(w * c) + std::fabs(h * s);
    const double fullH = std::fabs(w * s) + std::fabs(h * c);
    // Mode 0 and any unknown mode keep the size of the source's frame. A 100x50 frame turned by a
    // quarter has a bounding box of 50x100, which mode 1 takes.
    double outW = w, outH = h;
    if (cropMode == 1) {
        outW = fullW;
        outH = fullH;
    } else if (cropMode == 2) {
        // The largest rectangle of the source's aspect that fits inside the rotated image.
        const double scale = std::min(w / fullW, h / fullH);
        // For that same quarter turn the scale is min(100 / 50, 50 / 100) = 0.5, so the result is
        // 50x25.
        outW = w * scale;
        outH = h * scale;
    }
    // A side that rounds to 0 would make a null image, so each is at least one pixel.
    const int width = std::max(1, static_cast<int>(std::lround(outW)));
    const int height = std::max(1, static_cast<int>(std::lround(outH)));
    QImage result(width, height, QImage::Format_ARGB32);
    // Output pixels whose source point lies outside the frame are skipped in the loop and keep
    // this black.
    result.fill(qRgba(0, 0, 0, 255));
    // The output centre uses the rounded size, so the source's centre stays in the middle of the
    // image actually made.
    const double cx = w / 2.0, cy = h / 2.0, ox = width / 2.0, oy = height / 2.0;
    auto at = [&](int x, int y) -> QRgb {
        if (x < 0 || y < 0 || x >= input.width() || y >= input.height())
            return qRgba(0, 0, 0, 255);
        return reinterpret_cast<const QRgb*>(input.constScanLine(y))[x];
    };
    for (int y = 0; y < height; ++y) {
        auto* out = reinterpret_cast<QRgb*>(result.scanLine(y));
        for (int x = 0; x < width; ++x) {
            // Counter-clockwise on screen (y down): the source point is the output point rotated back.
            const double dx = x + 0.5 - ox, dy = y + 0.5 - oy;
            // Working back from the output gives each pixel one source point and so leaves no
            // holes. For a quarter turn c is 0 and s is 1: a point 10 to the right of the centre
            // reads 10 below it in the source.
            const double fx0 = c * dx - s * dy + cx;
            const double fy0 = s * dx + c * dy + cy;
            if (fx0 < 0 || fy0 < 0 || fx0 >= w || fy0 >= h)
                continue;
            // In the source's pixels.
            const double sx = fx0 / sideX, sy = fy0 / sideY;
            // Pixel i covers i up to i + 1, so 3.7 belongs to pixel 3 and no half-pixel shift is
            // needed.
            if (interpolation == Types::InterpolationMode::Nearest) {
                out[x] = at(static_cast<int>(std::floor(sx)), static_cast<int>(std::floor(sy)));
                continue;
            }
            // Values sit at pixel centres, half a pixel in. For sx = 3.75, fx is 3.25, x0 is 3 and
            // ax is 0.25: three quarters of pixel 3 and one quarter of pixel 4.
            const double fx = sx - 0.5, fy = sy - 0.5;
            const int x0 = static_cast<int>(std::floor(fx)), y0 = static_cast<int>(std::floor(fy));
            const double ax = fx - x0, ay = fy - y0;
            // Within half a pixel of the border a neighbour falls outside, for example x0 = -1.
            // Repeating the edge pixel keeps the black that at returns there from darkening the
            // rim.
            auto clampAt = [&](int px, int py) {
                return at(std::clamp(px, 0, input.width() - 1), std::clamp(py, 0, input.height() - 1));
            };
            const QRgb p00 = clampAt(x0, y0), p10 = clampAt(x0 + 1, y0), p01 = clampAt(x0, y0 + 1), p11 = clampAt(x0 + 1, y0 + 1);
            // Blends along x in both rows, then between the rows. The weights add up to 1, so the
            // result stays within 0 to 255 without clamping.
            auto mix = [&](int (*channel)(QRgb)) {
                const double top = channel(p00) * (1 - ax) + channel(p10) * ax;
                const double bottom = channel(p01) * (1 - ax) + channel(p11) * ax;
                return static_cast<int>(std::lround(top * (1 - ay) + bottom * ay));
            };
            out[x] = qRgba(mix(qRed), mix(qGreen), mix(qBlue), mix(qAlpha));
        }
    }
    return result;
}

} // namespace Qyr::Oskel::Widgets::ExportRendering

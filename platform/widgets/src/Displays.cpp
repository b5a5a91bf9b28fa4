/*
 * Shows a greyscale image with drawings laid over it, and computes Fourier magnitudes and filtered
 * copies of that image. SetImage stores the pixels and builds the picture that painting fits into
 * the widget; the same fit, inverted, turns mouse positions back into image pixels. Overlays are
 * owned by the widget and painted over the content. The Create methods read the stored image and
 * hand their output to SetResult, which keeps it apart from the displayed image and signals it.
 * The filters share one path: forward transform, a gain for each frequency, inverse transform.
 */
#include "Widgets/Displays.h"

#include "Widgets/Annotations.h"
#include "Widgets/CursorReporting.h"

#include "ExportRendering.h"

#include <QMouseEvent>
#include <QPaintEvent>
#include <QPainter>

#include <opencv2/core.hpp>

#include <algorithm>
#include <cmath>
#include <functional>
#include <numbers>

namespace Qyr::Oskel::Widgets {

namespace DisplaysDetail {

cv::Mat ToMat(const GreyImage& image)
{
    // OpenCV takes rows before columns, so height comes first. CV_64F has to match the at<double>
    // calls here and in the callers.
    cv::Mat mat(image.height, image.width, CV_64F);
    for (int y = 0; y < image.height; ++y)
        for (int x = 0; x < image.width; ++x)
            mat.at<double>(y, x) = image.At(x, y);
    return mat;
}

GreyImage FromMat(const cv::Mat& mat)
{
    GreyImage image{mat.cols, mat.rows, {}};
    image.pixels.resize(static_cast<std::size_t>(mat.cols) * mat.rows);
    for (int y = 0; y < mat.rows; ++y)
        for (int x = 0; x < mat.cols; ++x)
            image.pixels[static_cast<std::size_t>(y) * mat.cols + x] = mat.at<double>(y, x);
    return image;
}

// The signed frequency of index k of an n-point transform, in cycles per pixel.
double Frequency(int k, int n)
{
    // Indices past the middle stand for negative frequencies. With n = 8, k = 4 gives 0.5 and k =
    // 5 gives (5 - 8) / 8 = -0.375.
    return (k <= n / 2 ? k : k - n) / static_cast<double>(n);
}

// One-dimensional window value at sample i of n.
double Window(Types::WindowingMode mode, double tapering, int i, int n)
{
    // A single sample has no width to taper, and n - 1 below would be a zero divisor.
    if (n <= 1)
        return 1.0;
    const double pi = std::numbers::pi;
    // t runs from 0 to 1 with both ends included, so the window is symmetric: Hann is 0 at the
    // first and last sample and 1 at t = 0.5.
    const double t = static_cast<double>(i) / (n - 1);
    switch (mode)
    {
    case Types::WindowingMode::Hann: return 0.5 - 0.5 * std::cos(2 * pi * t);
    case Types::WindowingMode::Hamming: return 0.54 - 0.46 * std::cos(2 * pi * t);
    case Types::WindowingMode::Bartlett: return 1.0 - std::abs(2 * t - 1);
    case Types::WindowingMode::Tukey:
    {
        // The share of the width taken by both tapers together. At 0.5 the window rises until t =
        // 0.25, stays at 1 until 0.75 and then falls.
        const double alpha = std::clamp(tapering, 0.0, 1.0);
        if (alpha <= 0)
            return 1.0;
        if (t < alpha / 2)
            return 0.5 * (1 + std::cos(pi * (2 * t / alpha - 1)));
        // Mirror of the rising side: the cosine's argument is 0 at t = 1 - alpha / 2, giving 1,
        // and pi at t = 1, giving 0.
        if (t > 1 - alpha / 2)
            return 0.5 * (1 + std::cos(pi * (2 * t / alpha - 2 / alpha + 1)));
        return 1.0;
    }
    case Types::WindowingMode::BlackmanHarris:
        return 0.35875 - 0.48829 * std::cos(2 * pi * t) + 0.14128 * std::cos(4 * pi * t) - 0.01168 * std::cos(6 * pi * t);
    default: return 1.0;
    }
}

// The image's spectrum multiplied by gain(fx, fy, power), transformed back (real part).
GreyImage FilterInFrequency(const GreyImage& image, const std::function<double(double, double, double)>& gain)
{
    cv::Mat spectrum;
    // Complex output gives the full-size spectrum instead of OpenCV's packed half, so column x can
    // be passed straight to Frequency.
    cv::dft(ToMat(image), spectrum, cv::DFT_COMPLEX_OUTPUT);
    for (int y = 0; y < spectrum.rows; ++y)
        for (int x = 0; x < spectrum.cols; ++x)
        {
            auto& value = spectrum.at<cv::Vec2d>(y, x);
            const double power = value[0] * value[0] + value[1] * value[1];
            // A gain has to be the same for (fx, fy) and (-fx, -fy). That keeps the spectrum
            // conjugate symmetric, which the real-output inverse below relies on. The power is
            // taken before scaling.
            const double g = gain(Frequency(x, spectrum.cols), Frequency(y, spectrum.rows), power);
            value[0] *= g;
            value[1] *= g;
        }
    cv::Mat back;
    // DFT_SCALE divides by the number of pixels; with it a gain of 1 everywhere gives the input
    // back, up to rounding.
    cv::dft(spectrum, back, cv::DFT_INVERSE | cv::DFT_SCALE | cv::DFT_REAL_OUTPUT);
    return FromMat(back);
}

// Black and white of an image display (see ImageWidget::SetImage): the k-th darkest and the k-th
// brightest of the finite pixels, counting from 0.
Imaging::range<double> DisplayRange(const std::vector<double>& pixels)
{
    // NaN has no place in the ordering that nth_element needs, and an infinity would stretch the
    // range beyond use, so both are left out.
    std::vector<double> finite;
    finite.reserve(pixels.size());
    for (double v : pixels)
        if (std::isfinite(v))
            finite.push_back(v);
    if (finite.empty())
        return {0.0, 0.0};
    const std::size_t n = finite.size();
    // About a thousandth of the pixels is cut at each end, at least 4 but never more than a
    // hundredth. So 50 pixels give k = 0 (plain minimum and maximum), 300 give 3, 1000 give 4 and
    // a million give 1000.
    const std::size_t k = std::min(std::max<std::size_t>(4, n / 1000), n / 100);
    std::nth_element(finite.begin(), finite.begin() + k, finite.end());
    // Copied now because the second nth_element reorders the vector and may move another value to
    // index k.
    const double black = finite[k];
    std::nth_element(finite.begin(), finite.end() - 1 - k, finite.end());
    return {black, finite[n - 1 - k]};
}

} // namespace DisplaysDetail

Overlay::Overlay(QObject* parent) : QObject(parent) {}
Overlay::~Overlay() = default;
void Overlay::Paint(QPainter& /*painter*/, const QRect& /*area*/) {}
Overlays* Overlay::GetDisplay() const
{
    return m_display;
}

DisplayWidget::DisplayWidget(QWidget* parent) : QWidget(parent) {}
DisplayWidget::~DisplayWidget() = default;

Overlays::Overlays(QWidget* parent) : DisplayWidget(parent) {}
Overlays::~Overlays() = default;

// Takes ownership and returns a borrowed pointer, valid until RemoveOverlay or the widget's
// destruction. Null is refused without a signal.
Overlay* Overlays::AddOverlay(std::unique_ptr<Overlay> overlay)
{
    if (!overlay)
        return nullptr;
    // Set before the signal, so a listener already finds the overlay attached to its display.
    overlay->m_display = this;
    m_overlays.push_back(std::move(overlay));
    emit OverlaysChanged();
    update();
    return m_overlays.back().get();
}

bool Overlays::RemoveOverlay(Overlay* overlay)
{
    // Only addresses are compared, so a pointer this widget does not hold gives false without
    // being dereferenced.
    const auto it = std::find_if(m_overlays.begin(), m_overlays.end(), [overlay](const auto& held) { return held.get() == overlay; });
    if (it == m_overlays.end())
        return false;
    // Destroys the overlay. Listeners of OverlaysChanged run after this and must not use the old
    // pointer.
    m_overlays.erase(it);
    emit OverlaysChanged();
    update();
    return true;
}

std::vector<Overlay*> Overlays::GetOverlays() const
{
    // The list is a separate vector, so a caller may remove overlays while walking it, as
    // ImageWidget::SetImage does. The pointers stay owned by the widget.
    std::vector<Overlay*> overlays;
    for (const auto& overlay : m_overlays)
        overlays.push_back(overlay.get());
    return overlays;
}

void Overlays::paintEvent(QPaintEvent* /*event*/)
{
    QPainter painter(this);
    PaintContent(painter);
    // Insertion order is stacking order: a later overlay covers an earlier one.
    for (const auto& overlay : m_overlays)
        overlay->Paint(painter, rect());
}

void Overlays::PaintContent(QPainter& /*painter*/) {}

QTransform Overlays::ContentToDisplay() const
{
    return {};
}

DisplayCapabilities::DisplayCapabilities(std::initializer_list<Types::DisplayCapability> capabilities)
    : m_capabilities(capabilities)
{
}

bool DisplayCapabilities::HasCapability(Types::DisplayCapability capability) const
{
    return m_capabilities.count(capability) != 0;
}

void DisplayCapabilities::Add(Types::DisplayCapability capability)
{
    m_capabilities.insert(capability);
}

void DisplayCapabilities::Remove(Types::DisplayCapability capability)
{
    m_capabilities.erase(capability);
}

namespace ImageOperations {

GreyImage FftMagnitude(const GreyImage& image, Types::WindowingMode mode, double tapering)
{
    if (image.IsEmpty())
        return {};
    cv::Mat mat = DisplaysDetail::ToMat(image);
    // The two-dimensional window is the product of one window along x and one along y. Tapering
    // the borders reduces the streaks that come from the transform treating the image as periodic.
    for (int y = 0; y < mat.rows; ++y)
        for (int x = 0; x < mat.cols; ++x)
            mat.at<double>(y, x) *= DisplaysDetail::Window(mode, tapering, x, mat.cols)
                                    * DisplaysDetail::Window(mode, tapering, y, mat.rows);
    cv::Mat spectrum;
    cv::dft(mat, spectrum, cv::DFT_COMPLEX_OUTPUT);
    // Centred: frequency zero lands at (width / 2, height / 2).
    GreyImage magnitude{image.width, image.height, std::vector<double>(image.pixels.size())};
    for (int y = 0; y < spectrum.rows; ++y)
        for (int x = 0; x < spectrum.cols; ++x)
        {
            const auto& value = spectrum.at<cv::Vec2d>(y, x);
            // Moves frequency zero to the middle. With 8 columns, x = 0 goes to 4 and x = 5,
            // frequency -3/8, goes to 1; with 5 columns, x = 0 goes to 2.
            const int cx = (x + spectrum.cols / 2) % spectrum.cols;
            const int cy = (y + spectrum.rows / 2) % spectrum.rows;
            magnitude.pixels[static_cast<std::size_t>(cy) * spectrum.cols + cx] = std::hypot(value[0], value[1]);
        }
    return magnitude;
}

// The result has the size of the input. An empty image or an unlisted filter gives an empty
// result, which CreateFilteredImage takes as nothing to store.
GreyImage Filter(const GreyImage& image, Types::ImageFilter filter)
{
    if (image.IsEmpty())
        return {};
    switch (filter)
    {
    case Types::ImageFilter::GaussianBlur:
    {
        // Sigma of 1.5 pixels: the transfer function is exp(-2 pi^2 sigma^2 f^2).
        const double k = 2 * std::numbers::pi * std::numbers::pi * 1.5 * 1.5;
        // The gain is 1 at frequency zero, so the mean is kept; at 0.1 cycles per pixel it is
        // about 0.64. Working on the spectrum makes the blur wrap around, so opposite edges mix.
        return DisplaysDetail::FilterInFrequency(image, [k](double fx, double fy, double) { return std::exp(-k * (fx * fx + fy * fy)); });
    }
    case Types::ImageFilter::Average:
    {
        GreyImage result{image.width, image.height, std::vector<double>(image.pixels.size())};
        for (int y = 0; y < image.height; ++y)
            for (int x = 0; x < image.width; ++x)
            {
                double sum = 0;
                for (int dy = -1; dy <= 1; ++dy)
                    for (int dx = -1; dx <= 1; ++dx)
                        sum += image.At(std::clamp(x + dx, 0, image.width - 1), std::clamp(y + dy, 0, image.height - 1));
                result.pixels[static_cast<std::size_t>(y) * image.width + x] = sum / 9.0;
            }
        return result;
    }
    case Types::ImageFilter::RadialWiener:
    {
        // The noise power is the mean power beyond 0.35 cycles per pixel (white noise dominates
        // there); each frequency keeps the share of its power above that floor.
        cv::Mat spectrum;
        // The noise level needs the whole spectrum before the first gain can be computed, hence
        // this transform ahead of the one in FilterInFrequency.
        cv::dft(DisplaysDetail::ToMat(image), spectrum, cv::DFT_COMPLEX_OUTPUT);
        double noise = 0;
        int count = 0;
        for (int y = 0; y < spectrum.rows; ++y)
            for (int x = 0; x < spectrum.cols; ++x)
            {
                const double fx = DisplaysDetail::Frequency(x, spectrum.cols);
                const double fy = DisplaysDetail::Frequency(y, spectrum.rows);
                if (std::hypot(fx, fy) > 0.35)
                {
                    const auto& v = spectrum.at<cv::Vec2d>(y, x);
                    noise += v[0] * v[0] + v[1] * v[1];
                    ++count;
                }
            }
        // A very small image may have no frequency that high: 3 by 1 pixels reach only 1/3. The
        // noise is then 0 and the gains are 1.
        noise = count ? noise / count : 0;
        return DisplaysDetail::FilterInFrequency(image, [noise](double fx, double fy, double power) {
            // Frequency zero is kept whole so that the mean brightness survives; a power of zero
            // would be a zero divisor below.
            if ((fx == 0 && fy == 0) || power <= 0)
                return 1.0;
            // Four times the noise power gives a gain of 0.75; at or below the noise the frequency
            // is removed.
            return std::max(power - noise, 0.0) / power;
        });
    }
    case Types::ImageFilter::HighPass:
    {
        // One minus a Gaussian low-pass of sigma 4 pixels: the mean and slow variations go.
        const double k = 2 * std::numbers::pi * std::numbers::pi * 4.0 * 4.0;
        // The gain is 0 at frequency zero, so the result averages to zero and generally holds
        // negative values.
        return DisplaysDetail::FilterInFrequency(image, [k](double fx, double fy, double) { return 1.0 - std::exp(-k * (fx * fx + fy * fy)); });
    }
    default: return {};
    }
}

GreyImage BandPass(const GreyImage& image)
{
    if (image.IsEmpty())
        return {};
    // Keeps periods from 8 to 64 pixels, both limits included. Along a 256 pixel side these are
    // indices 4 to 32 and their negatives. The mean is dropped, and the sharp cut-offs can leave
    // ripples beside strong edges.
    return DisplaysDetail::FilterInFrequency(image, [](double fx, double fy, double) {
        const double f = std::hypot(fx, fy);
        return (f >= 1.0 / 64 && f <= 1.0 / 8) ? 1.0 : 0.0;
    });
}

} // namespace ImageOperations

ImageWidget::ImageWidget(QWidget* parent) : Overlays(parent)
{
    // Without tracking, Qt sends move events only while a button is held, and the cursor report
    // would stop.
    setMouseTracking(true);
}
ImageWidget::~ImageWidget() = default;

DisplayCapabilities& ImageWidget::GetDisplayCapabilities()
{
    return m_capabilities;
}

const DisplayCapabilities& ImageWidget::GetDisplayCapabilities() const
{
    return m_capabilities;
}

void ImageWidget::SetImage(GreyImage image)
{
    // An image whose pixel count does not match its size is replaced by an empty one. Negative
    // sides count as 0 instead of wrapping to huge unsigned values.
    if (static_cast<std::size_t>(std::max(image.width, 0)) * std::max(image.height, 0) != image.pixels.size())
        image = {};
    // Shapes keep image pixels. On an image of another size a shape stays at its pixels where all
    // of them lie on the new image (what it reads is then measured on that image); a shape that
    // would run off the new image, or on no image at all, no longer lies over anything it
    // measured, and is removed. Shapes drawn without an image keep the pane's coordinates.
    if (!m_image.IsEmpty() && (image.width != m_image.width || image.height != m_image.height)) {
        // With no new image the limit of -1 is one that no coordinate from 0 up can meet, so every
        // shape that has points is removed.
        const double width = image.IsEmpty() ? -1.0 : image.width, height = image.IsEmpty() ? -1.0 : image.height;
        for (Overlay* overlay : GetOverlays()) {
            auto* shape = qobject_cast<ShapeOverlay*>(overlay);
            if (!shape)
                continue;
            const auto& points = shape->GetPoints();
            // The far edge is allowed because points are continuous positions: x = width is the
            // right border of the last pixel. The points are read only before RemoveOverlay
            // destroys the shape.
            const bool lies = std::all_of(points.begin(), points.end(), [&](const QPointF& p) {
                return p.x() >= 0.0 && p.x() <= width && p.y() >= 0.0 && p.y() <= height;
            });
            if (!lies)
                RemoveOverlay(shape);
        }
    }
    // Has to follow the loop above, which compares against the size of the previous image.
    m_image = std::move(image);
    // Clearing the picture first leaves nothing to paint when the new image is empty.
    m_picture = QImage();
    if (!m_image.IsEmpty())
    {
        ExportRendering::Scalar scalar{m_image.width, m_image.height, m_image.pixels};
        ExportRendering::LevelSettings levels;
        levels.autoLevels = false;
        // The range affects only the picture; m_image keeps the raw values for the cursor, the
        // transforms and the filters.
        levels.manualLevels = DisplaysDetail::DisplayRange(m_image.pixels);
        m_picture = ExportRendering::ApplyLevels(scalar, levels);
    }
    update();
}

const GreyImage& ImageWidget::GetImage() const
{
    return m_image;
}

void ImageWidget::SetSelection(const QRect& selection)
{
    m_selection = selection;
}

QRect ImageWidget::GetSelection() const
{
    return m_selection;
}

void ImageWidget::CreateFft(Types::WindowingMode mode, double tapering)
{
    if (m_image.IsEmpty())
        return;
    SetResult(ImageOperations::FftMagnitude(m_image, mode, tapering), ImageResultKind::FftMagnitude);
}

void ImageWidget::CreateFftFromSelection(Types::WindowingMode mode, double tapering)
{
    // SetSelection stores any rectangle, and SetImage leaves it as it was, so it may reach past
    // the current image. Clipping keeps the reads below in range and gives an empty area when
    // there is no image.
    const QRect area = m_selection.intersected(QRect(0, 0, m_image.width, m_image.height));
    if (area.isEmpty())
        return;
    GreyImage part{area.width(), area.height(), {}};
    part.pixels.reserve(static_cast<std::size_t>(area.width()) * area.height());
    // QRect's bottom and right are the last row and column inside it, hence <=: top 10 with height
    // 5 ends at 14.
    for (int y = area.top(); y <= area.bottom(); ++y)
        for (int x = area.left(); x <= area.right(); ++x)
            part.pixels.push_back(m_image.At(x, y));
    SetResult(ImageOperations::FftMagnitude(part, mode, tapering), ImageResultKind::FftOfSelectionMagnitude);
}

void ImageWidget::CreateFilteredImage(Types::ImageFilter filter)
{
    GreyImage result = ImageOperations::Filter(m_image, filter);
    if (!result.IsEmpty())
        SetResult(std::move(result), ImageResultKind::Filtered);
}

void ImageWidget::CreateInverseFFT()
{
    if (m_image.IsEmpty())
        return;
    SetResult(ImageOperations::BandPass(m_image), ImageResultKind::InverseFft);
}

const GreyImage& ImageWidget::GetResult() const
{
    return m_result;
}

ImageResultKind ImageWidget::GetResultKind() const
{
    return m_resultKind;
}

void ImageWidget::SetResult(GreyImage result, ImageResultKind kind)
{
    // Result and kind are both stored before the signal, so a slot that calls GetResult and
    // GetResultKind sees the new pair.
    m_result = std::move(result);
    m_resultKind = kind;
    emit ResultCreated(static_cast<int>(kind));
}

void ImageWidget::PaintContent(QPainter& painter)
{
    if (!m_picture.isNull())
        painter.drawImage(ImageArea(), m_picture);
}

QRectF ImageWidget::ImageArea() const
{
    if (m_image.IsEmpty() || width() <= 0 || height() <= 0)
        return {};
    // The smaller ratio fits the whole image without distortion. For 100 by 100 pixels in a 400 by
    // 300 widget the scale is 3, and the 300 by 300 picture starts at (50, 0).
    const double scale = std::min(static_cast<double>(width()) / m_image.width, static_cast<double>(height()) / m_image.height);
    const double shownWidth = m_image.width * scale, shownHeight = m_image.height * scale;
    return {(width() - shownWidth) / 2, (height() - shownHeight) / 2, shownWidth, shownHeight};
}

QTransform ImageWidget::ContentToDisplay() const
{
    const QRectF area = ImageArea();
    // Without a visible image the transform is the identity, so content and widget coordinates
    // coincide.
    if (area.isEmpty())
        return {};
    const double scale = area.width() / m_image.width;
    // One scale serves both axes because ImageArea keeps the proportions. In the example there,
    // pixel position (10, 20) lands at (80, 60).
    return {scale, 0.0, 0.0, scale, area.left(), area.top()};
}

void ImageWidget::mouseMoveEvent(QMouseEvent* event)
{
    Overlays::mouseMoveEvent(event);
    const QRectF area = ImageArea();
    if (area.isEmpty())
    {
        CursorReports::Exit();
        return;
    }
    UiMessages::ImageMouseCursorInfoMessage message;
    // The inverse exists because a non-empty area means a scale above zero.
    const QPointF at = ContentToDisplay().inverted().map(event->localPos());
    message.x = at.x();
    message.y = at.y();
    message.imageSize = QSize(m_image.width, m_image.height);
    // Rounding down rather than towards zero matters left of the image: -0.4 becomes column -1,
    // which is rejected, and not column 0.
    const int column = static_cast<int>(std::floor(message.x));
    const int row = static_cast<int>(std::floor(message.y));
    // In the margins around the picture the position is still reported, but no intensity is set.
    if (column >= 0 && column < m_image.width && row >= 0 && row < m_image.height)
        message.intensity = m_image.At(column, row);
    CursorReports::Image(message);
}

void ImageWidget::leaveEvent(QEvent* event)
{
    Overlays::leaveEvent(event);
    CursorReports::Exit();
}

ImageSeriesWidget::ImageSeriesWidget(QWidget* parent) : ImageWidget(parent) {}
ImageSeriesWidget::~ImageSeriesWidget() = default;

bool ImageSeriesWidget::IsRollingBufferOn() const
{
    return m_rollingBuffer;
}

void ImageSeriesWidget::SetRollingBufferOn(bool on)
{
    m_rollingBuffer = on;
}

ImageSeriesFrame::ImageSeriesFrame(QWidget* parent) : QWidget(parent) {}
ImageSeriesFrame::~ImageSeriesFrame() = default;

void ImageSeriesFrame::SetInnerWidget(QWidget* widget)
{
    // Setting the current widget again must stop here, or the delete below would destroy the
    // widget that is about to be kept.
    if (m_inner == widget)
        return;
    delete m_inner.data();
    m_inner = widget;
    // Parenting makes the frame the owner. Qt hides a widget when its parent changes, so one put
    // into a frame already on screen has to be shown again. Null just empties the frame.
    if (m_inner)
        m_inner->setParent(this);
}

QWidget* ImageSeriesFrame::GetInnerWidget() const
{
    return m_inner;
}

DisplayWidget* ImageSeriesFrame::GetDisplay() const
{
    // Gives null both for an empty frame and for an inner widget that is not a DisplayWidget.
    return qobject_cast<DisplayWidget*>(m_inner);
}

} // namespace Qyr::Oskel::Widgets

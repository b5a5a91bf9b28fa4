#pragma once
// The display widgets the shell works with: the display base, displays holding overlays, the image
// display with its Fourier and filter operations, the series display and the frame around it.
// The image display works on one grey-level image (double pixels); its operations compute real
// result images (OpenCV's discrete Fourier transform) that the caller reads back.

#include "Widgets/WidgetsExport.h"

#include "Types/DisplayCapability.h"
#include "presenters/ImageDisplay.h"
#include "presenters/OperationSettings.h"

#include <QImage>
#include <QObject>
#include <QPointer>
#include <QRect>
#include <QTransform>
#include <QWidget>

#include <memory>
#include <set>
#include <vector>

class QMouseEvent;
class QPainter;

namespace Qyr::Oskel::Widgets {

class Overlays;

// Something drawn over a display (shapes, annotations, markers).
class WIDGETS_EXPORT Overlay : public QObject {
    Q_OBJECT
public:
    explicit Overlay(QObject* parent = nullptr);
    ~Overlay() override;
    virtual void Paint(QPainter& painter, const QRect& area);
    // The display holding the overlay (set when it is added), or null.
    Overlays* GetDisplay() const;

private:
    friend class Overlays;
    Overlays* m_display = nullptr;
};

// The base of every display widget.
class WIDGETS_EXPORT DisplayWidget : public QWidget {
    Q_OBJECT
public:
    explicit DisplayWidget(QWidget* parent = nullptr);
    ~DisplayWidget() override;
};

// A display that holds its overlays and paints them over its content, in the order added.
class WIDGETS_EXPORT Overlays : public DisplayWidget {
    Q_OBJECT
public:
    explicit Overlays(QWidget* parent = nullptr);
    ~Overlays() override;

    Overlay* AddOverlay(std::unique_ptr<Overlay> overlay);
    // Removes and deletes the overlay; false when this display does not hold it.
    bool RemoveOverlay(Overlay* overlay);
    std::vector<Overlay*> GetOverlays() const;

    // Where a point of the display's content (an image display's image pixels) lies in the
    // display's own coordinates: the identity here. Overlays keep their points in content
    // coordinates and are drawn and edited through this mapping.
    virtual QTransform ContentToDisplay() const;

signals:
    void OverlaysChanged();

protected:
    void paintEvent(QPaintEvent* event) override;
    // The display's own content, painted under the overlays.
    virtual void PaintContent(QPainter& painter);

private:
    std::vector<std::unique_ptr<Overlay>> m_overlays;
};

// The set of capabilities of a display.
class WIDGETS_EXPORT DisplayCapabilities {
public:
    DisplayCapabilities() = default;
    DisplayCapabilities(std::initializer_list<Types::DisplayCapability> capabilities);
    bool HasCapability(Types::DisplayCapability capability) const;
    void Add(Types::DisplayCapability capability);
    void Remove(Types::DisplayCapability capability);

private:
    std::set<Types::DisplayCapability> m_capabilities;
};

// A grey-level image of double pixels, row by row.
struct WIDGETS_EXPORT GreyImage {
    int width = 0;
    int height = 0;
    std::vector<double> pixels;

    double At(int x, int y) const { return pixels[static_cast<std::size_t>(y) * width + x]; }
    bool IsEmpty() const { return width <= 0 || height <= 0; }
};

// What the last operation of an image display produced.
enum class ImageResultKind { None, FftMagnitude, FftOfSelectionMagnitude, Filtered, InverseFft };

class WIDGETS_EXPORT ImageWidget : public Overlays {
    Q_OBJECT
public:
    explicit ImageWidget(QWidget* parent = nullptr);
    ~ImageWidget() override;

    DisplayCapabilities& GetDisplayCapabilities();
    const DisplayCapabilities& GetDisplayCapabilities() const;

    // The image shown; its size is the display's image size. Drawn in greys between a black and
    // a white level taken from its finite pixels only: of the N finite pixels, the k darkest and
    // the k brightest saturate, k = N / 1000 (rounded down) but at least 4, and at most N / 100
    // (rounded down). So up to 4 hot or dead pixels do not hold the range from 400 finite pixels
    // on, and a share of 0.1 % from 4000 on; under 100 pixels black and white are the finite
    // minimum and maximum. Greys between are linear (0 to 255, rounded). NaN and infinite pixels
    // are drawn black, and so is every pixel when black equals white (a constant image, a single
    // pixel, no finite pixel), as the export display draws them. The levels hold over the whole
    // range of the doubles (black -1e308, white 1e308: the span is taken in halves). Replaced by an
    // image of another size, the display keeps each annotation (ShapeOverlay) whose points all lie
    // on the new image at those image pixels and removes the others (a line that would run off
    // the new image no longer lies over what it measured).
    void SetImage(GreyImage image);
    const GreyImage& GetImage() const;
    // The selection in image pixels (empty: none); clipped to the image when used.
    void SetSelection(const QRect& selection);
    QRect GetSelection() const;

    // The centred magnitude spectrum of the whole image, windowed (Hann, Hamming, Bartlett,
    // Tukey with the tapering fraction, Blackman-Harris; None leaves the image as it is).
    virtual void CreateFft(Types::WindowingMode mode, double tapering);
    // The same of the selection; nothing when there is no selection inside the image.
    virtual void CreateFftFromSelection(Types::WindowingMode mode, double tapering);
    // A filtered copy of the image: Gaussian blur, average (3 x 3), radial Wiener, high-pass.
    // Band-pass is not a filter of this operation (the inverse FFT is): it produces nothing.
    virtual void CreateFilteredImage(Types::ImageFilter filter);
    // The real part of the inverse transform of the image's spectrum under a band-pass mask that
    // keeps periods from 8 to 64 pixels (0.015625 to 0.125 cycles per pixel).
    virtual void CreateInverseFFT();

    // The result of the last operation, and which it was.
    const GreyImage& GetResult() const;
    ImageResultKind GetResultKind() const;

    // Where the image is drawn: as large as the display allows at the image's own aspect ratio,
    // centred (empty without an image or without room).
    QRectF ImageArea() const;
    // Image pixels to display coordinates through ImageArea: image point (x, y) (pixel (i, j)
    // covers [i, i + 1) x [j, j + 1)) lies at the area's corner plus (x, y) times its scale. The
    // identity while no image is drawn.
    QTransform ContentToDisplay() const override;

signals:
    void ResultCreated(int kind);

protected:
    void PaintContent(QPainter& painter) override;
    // The cursor's image pixel (through ImageArea) and the pixel's value go to the
    // installed cursor reporter (Widgets/CursorReporting.h); leaving reports the exit.
    void mouseMoveEvent(QMouseEvent* event) override;
    void leaveEvent(QEvent* event) override;

private:
    void SetResult(GreyImage result, ImageResultKind kind);

    DisplayCapabilities m_capabilities;
    GreyImage m_image;
    QImage m_picture;   // the image in greys, made when it is set
    QRect m_selection;
    GreyImage m_result;
    ImageResultKind m_resultKind = ImageResultKind::None;
};

// An image display of a series of frames.
class WIDGETS_EXPORT ImageSeriesWidget : public ImageWidget {
    Q_OBJECT
public:
    explicit ImageSeriesWidget(QWidget* parent = nullptr);
    ~ImageSeriesWidget() override;

    bool IsRollingBufferOn() const;
    void SetRollingBufferOn(bool on);

private:
    bool m_rollingBuffer = false;
};

// The frame around a series display (the series controls live in it).
class WIDGETS_EXPORT ImageSeriesFrame : public QWidget {
    Q_OBJECT
public:
    explicit ImageSeriesFrame(QWidget* parent = nullptr);
    ~ImageSeriesFrame() override;

    // The widget the frame holds (reparented into the frame); the frame owns it.
    void SetInnerWidget(QWidget* widget);
    virtual QWidget* GetInnerWidget() const;
    // The display the frame shows (the inner widget when it is a display).
    virtual DisplayWidget* GetDisplay() const;

private:
    QPointer<QWidget> m_inner;
};

// Image-processing helpers of the image display, for tests and other displays.
namespace ImageOperations {
WIDGETS_EXPORT GreyImage FftMagnitude(const GreyImage& image, Types::WindowingMode mode, double tapering);
WIDGETS_EXPORT GreyImage Filter(const GreyImage& image, Types::ImageFilter filter);
WIDGETS_EXPORT GreyImage BandPass(const GreyImage& image);
} // namespace ImageOperations

} // namespace Qyr::Oskel::Widgets

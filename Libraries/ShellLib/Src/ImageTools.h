#pragma once
// Ready-made image actions for the application's modules: FFT tools ask an image display for the
// Fourier transform of its image or its selection; filter tools ask it for a filtered copy. The
// computation is the display's; the tools only choose what to ask for. Each tool comes with its
// object name, text, tool tip (and icon or shortcut) set.

#include "ShellLibExport.h"

#include "Types/FFT.h"
#include "Widgets/Tools.h"
#include "presenters/ImageDisplay.h"

#include <QAction>

namespace Qyr::Oskel::Widgets {
class ImageWidget;
}

namespace Qyr::Oskel::ShellLib {

// An FFT tool is neither shared nor visible nor checkable: triggering it uses it once.
class SHELLLIB_EXPORT IFftTool : public Widgets::ITool {
    Q_OBJECT
public:
    IFftTool();
    ~IFftTool() override;

    // Throws std::runtime_error: an FFT tool has no cursor of its own.
    QCursor GetToolCursor() const override;
    bool IsShared() const override;
    bool IsVisible() const override;
    bool IsMovable() const override;
    Widgets::Overlay* GetOverlay(Widgets::Overlays& display) override;
    // Throws std::runtime_error: an FFT tool makes no overlay.
    Widgets::Overlay* MakeOverlay(Widgets::Overlays& display) override;
    Widgets::Overlay* GetOrCreateOverlay(Widgets::Overlays& display) override;
    bool IsCompatible(Widgets::Overlays* display) const override;
    bool IsAllowed() const override;
    void StopEdition(Widgets::Overlays& display, Widgets::Overlay* overlay) override;
    bool KeepChecked() const override;
    void OnActionTriggered(bool checked) override;

    // Asks the display for the transform; a null display is ignored.
    virtual void CreateFftImage(Widgets::ImageWidget* widget) const = 0;
    virtual Types::FFT GetType() const = 0;
};

class SHELLLIB_EXPORT FftTool : public IFftTool {
    Q_OBJECT
public:
    FftTool();
    void CreateFftImage(Widgets::ImageWidget* widget) const override;
    Types::FFT GetType() const override;
};

class SHELLLIB_EXPORT FftFromSelectionTool : public IFftTool {
    Q_OBJECT
public:
    FftFromSelectionTool();
    void CreateFftImage(Widgets::ImageWidget* widget) const override;
    Types::FFT GetType() const override;
};

class SHELLLIB_EXPORT IFilterTool : public QAction {
    Q_OBJECT
public:
    IFilterTool();
    ~IFilterTool() override;
    // Asks the display for the filtered image; a null display is ignored.
    virtual void CreateFilteredImage(Widgets::ImageWidget* widget) const = 0;
    virtual Types::ImageFilter GetType() const = 0;
};

class SHELLLIB_EXPORT GaussianBlurFilterTool : public IFilterTool {
    Q_OBJECT
public:
    GaussianBlurFilterTool();
    void CreateFilteredImage(Widgets::ImageWidget* widget) const override;
    Types::ImageFilter GetType() const override;
};

class SHELLLIB_EXPORT AverageFilterTool : public IFilterTool {
    Q_OBJECT
public:
    AverageFilterTool();
    void CreateFilteredImage(Widgets::ImageWidget* widget) const override;
    Types::ImageFilter GetType() const override;
};

class SHELLLIB_EXPORT RadialWienerFilterTool : public IFilterTool {
    Q_OBJECT
public:
    RadialWienerFilterTool();
    void CreateFilteredImage(Widgets::ImageWidget* widget) const override;
    Types::ImageFilter GetType() const override;
};

class SHELLLIB_EXPORT HighPassFilterTool : public IFilterTool {
    Q_OBJECT
public:
    HighPassFilterTool();
    // Always asks for the high-pass filter, whatever GetType answers.
    void CreateFilteredImage(Widgets::ImageWidget* widget) const override;
    Types::ImageFilter GetType() const override;
};

class SHELLLIB_EXPORT BandPassFilterTool : public IFilterTool {
    Q_OBJECT
public:
    BandPassFilterTool();
    // Asks the display for its inverse FFT (the band-pass), never for a filtered image.
    void CreateFilteredImage(Widgets::ImageWidget* widget) const override;
    Types::ImageFilter GetType() const override;
    static QString GetMenuActionText();
};

} // namespace Qyr::Oskel::ShellLib

/*
 * Turns menu and toolbar actions into requests to an image widget. Each constructor fills in the
 * action's texts through ApplyTexts, and the caller later passes the target widget to
 * CreateFftImage or CreateFilteredImage. The tools keep no image and no widget, so one tool can
 * serve several displays. The FFT tools also have to fit the general tool interface, so their base
 * class answers its overlay, cursor and editing questions with fixed values or exceptions.
 */
#include "ImageTools.h"

#include "ShellIdentifiers.h"

#include "Widgets/Displays.h"
#include "Widgets/Shortcuts.h"

#include <QIcon>

#include <stdexcept>

namespace Qyr::Oskel::ShellLib {

namespace ImageToolsDetail {

void ApplyTexts(QAction& action, const ImageToolTexts& texts)
{
    action.setObjectName(texts.name);
    action.setText(texts.menuText);
    action.setToolTip(texts.toolTip);
    // Tools without an icon path skip this, so the action keeps a null icon.
    if (!texts.icon.isEmpty())
        action.setIcon(QIcon(texts.icon));
}

} // namespace ImageToolsDetail

// The tool starts without a parent, so its creator has to own it or give it one.
IFftTool::IFftTool() : Widgets::ITool(nullptr) {}
IFftTool::~IFftTool() = default;

QCursor IFftTool::GetToolCursor() const
{
    throw std::runtime_error("FftTools do not have dedicated mouse cursor");
}

bool IFftTool::IsShared() const
{
    return false;
}

bool IFftTool::IsVisible() const
{
    return false;
}

bool IFftTool::IsMovable() const
{
    return false;
}

Widgets::Overlay* IFftTool::GetOverlay(Widgets::Overlays& /*display*/)
{
    return nullptr;
}

Widgets::Overlay* IFftTool::MakeOverlay(Widgets::Overlays& /*display*/)
{
    throw std::runtime_error("FftTools do not create overlays");
}

// Returns null and does not fall back on MakeOverlay, which would throw. Callers have to accept a
// tool without an overlay.
Widgets::Overlay* IFftTool::GetOrCreateOverlay(Widgets::Overlays& /*display*/)
{
    return nullptr;
}

bool IFftTool::IsCompatible(Widgets::Overlays* /*display*/) const
{
    return true;
}

bool IFftTool::IsAllowed() const
{
    return true;
}

void IFftTool::StopEdition(Widgets::Overlays& /*display*/, Widgets::Overlay* /*overlay*/) {}

bool IFftTool::KeepChecked() const
{
    return false;
}

// Triggering does nothing by itself: the transform starts only when someone calls CreateFftImage
// with a display.
void IFftTool::OnActionTriggered(bool /*checked*/) {}

FftTool::FftTool()
{
    ImageToolsDetail::ApplyTexts(*this, ToolTexts::FftTool);
    setShortcut(Widgets::Shortcuts::FFT());
}

void FftTool::CreateFftImage(Widgets::ImageWidget* widget) const
{
    // Both FFT tools ask for no windowing and pass the same second argument; they differ only in
    // taking the whole image or the selection.
    if (widget)
        widget->CreateFft(Types::WindowingMode::None, 1.0);
}

Types::FFT FftTool::GetType() const
{
    return Types::FFT::Image;
}

FftFromSelectionTool::FftFromSelectionTool()
{
    ImageToolsDetail::ApplyTexts(*this, ToolTexts::FftFromSelectionTool);
}

void FftFromSelectionTool::CreateFftImage(Widgets::ImageWidget* widget) const
{
    if (widget)
        widget->CreateFftFromSelection(Types::WindowingMode::None, 1.0);
}

Types::FFT FftFromSelectionTool::GetType() const
{
    return Types::FFT::Selection;
}

IFilterTool::IFilterTool() : QAction(nullptr) {}
IFilterTool::~IFilterTool() = default;

GaussianBlurFilterTool::GaussianBlurFilterTool()
{
    ImageToolsDetail::ApplyTexts(*this, ToolTexts::GaussianBlurFilterTool);
}

void GaussianBlurFilterTool::CreateFilteredImage(Widgets::ImageWidget* widget) const
{
    // GetType is virtual, so a derived class that overrides it also changes the filter requested
    // here.
    if (widget)
        widget->CreateFilteredImage(GetType());
}

Types::ImageFilter GaussianBlurFilterTool::GetType() const
{
    return Types::ImageFilter::GaussianBlur;
}

AverageFilterTool::AverageFilterTool()
{
    ImageToolsDetail::ApplyTexts(*this, ToolTexts::AverageFilterTool);
}

void AverageFilterTool::CreateFilteredImage(Widgets::ImageWidget* widget) const
{
    if (widget)
        widget->CreateFilteredImage(GetType());
}

Types::ImageFilter AverageFilterTool::GetType() const
{
    return Types::ImageFilter::Average;
}

RadialWienerFilterTool::RadialWienerFilterTool()
{
    ImageToolsDetail::ApplyTexts(*this, ToolTexts::RadialWienerFilterTool);
}

void RadialWienerFilterTool::CreateFilteredImage(Widgets::ImageWidget* widget) const
{
    if (widget)
        widget->CreateFilteredImage(GetType());
}

Types::ImageFilter RadialWienerFilterTool::GetType() const
{
    return Types::ImageFilter::RadialWiener;
}

HighPassFilterTool::HighPassFilterTool()
{
    ImageToolsDetail::ApplyTexts(*this, ToolTexts::HighPassFilterTool);
}

void HighPassFilterTool::CreateFilteredImage(Widgets::ImageWidget* widget) const
{
    if (widget)
        widget->CreateFilteredImage(Types::ImageFilter::HighPass);
}

Types::ImageFilter HighPassFilterTool::GetType() const
{
    return Types::ImageFilter::HighPass;
}

BandPassFilterTool::BandPassFilterTool()
{
    ImageToolsDetail::ApplyTexts(*this, ToolTexts::BandPassFilterTool);
}

void BandPassFilterTool::CreateFilteredImage(Widgets::ImageWidget* widget) const
{
    if (widget)
        widget->CreateInverseFFT();
}

// Identifies the tool only; CreateFilteredImage does not pass this value to the display.
Types::ImageFilter BandPassFilterTool::GetType() const
{
    return Types::ImageFilter::BandPass;
}

// Static, so the menu text can be had without creating the action; it is the text that the
// constructor applies.
QString BandPassFilterTool::GetMenuActionText()
{
    return ToolTexts::BandPassFilterTool.menuText;
}

} // namespace Qyr::Oskel::ShellLib

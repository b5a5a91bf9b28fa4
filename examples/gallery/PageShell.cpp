// The shell pages: "ObjectProperties", the Object Properties panel for a spectrum and for an
// energy window made from stand-in objects, side by side; "ShellDialogs", the image-properties
// dialog with a metadata table beside the usage-log consent dialog (both embedded in the page).
#include "GalleryPage.h"

#include "DataAnalyticsPolicyWidget.h"
#include "ImagePropertiesDialog.h"
#include "PropertyDisplayPresenter.h"

#include "Widgets/Properties.h"

#include <QHBoxLayout>

namespace {

// Builds two panels side by side, each in the same order: fill a property object, hand it to a
// PropertyDisplayPresenter through ShowProperties, then add the presenter to the row. The page is
// returned without a parent, so the caller must own it; main deletes it after a screenshot or
// gives it to a scroll area.
QWidget* makeObjectPropertiesPage()
{
    auto* page = new QWidget;
    auto* layout = new QHBoxLayout(page);

    auto* spectrum = new Qyr::Oskel::Widgets::SpectrumWidgetProperty(L"Spectrum 1", page);
    Qyr::Oskel::Widgets::SpectrumWidgetProperty::Values values;
    values.name = "Sum spectrum";
    values.dispersion = 5;
    values.offset = -12.5;
    values.startEnergy = 0;
    values.stopEnergy = 20000;
    values.maxCount = 15000;
    values.shapingTime = 1e-6;
    values.electronicsNoise = 45;
    spectrum->SetValues(values);
    auto* spectrumPanel = new Qyr::Oskel::ShellLib::PropertyDisplayPresenter(page);
    spectrumPanel->ShowProperties(spectrum);
    spectrumPanel->setFixedHeight(420);

    auto* window = new Qyr::Oskel::Widgets::EnergyWindowProperty(L"Energy window Fe K", page);
    window->SetSpectrumName(L"Sum spectrum");
    // The window lies within the spectrum's 0 to 20000 and names the same spectrum as values.name
    // above.
    window->SetRange({6200, 6600});
    Qyr::Oskel::Types::EnergyCountStats stats;
    stats.minimumCount = 12;
    stats.maximumCount = 5230;
    stats.totalCount = 184220;
    // The figures are typed in, not computed, but they agree: a window 400 wide at dispersion 5
    // has 80 steps, and 184220 / 80 = 2302.75. Change them together.
    stats.mean = 2302.75;
    stats.standardDeviation = 1450.2;
    window->SetCountStats(stats);
    auto* windowPanel = new Qyr::Oskel::ShellLib::PropertyDisplayPresenter(page);
    windowPanel->ShowProperties(window);
    windowPanel->setFixedHeight(420);

    layout->addWidget(spectrumPanel);
    layout->addWidget(windowPanel);
    return page;
}

QWidget* makeShellDialogsPage()
{
    auto* page = new QWidget;
    auto* layout = new QHBoxLayout(page);

    auto* properties = new Qyr::Oskel::ShellLib::ImagePropertiesDialog(page);
    properties->setWindowFlags(Qt::Widget);   // embedded in the page instead of popping up
    // Section rows span both columns with colspan; the &nbsp; entities indent a name because HTML
    // collapses plain spaces.
    properties->ImagePropertiesUpdated(
        "<body><table width=\"100%\">\n"
        "<tr><th align=\"left\" colspan=\"2\">Image</th></tr>\n"
        "<tr><td>Size</td><td>2048 x 2048 px</td></tr>\n"
        "<tr><td>Pixel size</td><td>12.4 pm</td></tr>\n"
        "<tr><td>Acquired</td><td>2026-03-02 10:41:07</td></tr>\n"
        "<tr><th align=\"left\" colspan=\"2\">Optics</th></tr>\n"
        "<tr><td>High tension</td><td>300 kV</td></tr>\n"
        "<tr><td>Magnification</td><td>245 kx</td></tr>\n"
        "<tr><td>&nbsp;&nbsp;&nbsp;Spot size</td><td>5</td></tr>\n"
        "</table>\n</body>");
    layout->addWidget(properties);

    auto* consent = new Qyr::Oskel::ShellLib::DataAnalyticsPolicyWidget(page);
    // As a separate window it would be missing from the screenshot, since pageWithItsPopups adds
    // only Qt::ToolTip windows to the page's own picture.
    consent->setWindowFlags(Qt::Widget);
    // The height of 717 leaves 43 of the 760 pixels main gives a page in a screenshot run for the
    // layout's margins.
    consent->setFixedSize(543, 717);
    layout->addWidget(consent);
    return page;
}

// Constructed during static initialisation, so the page is registered before main calls Pages().
// The name also becomes the file name, as in ObjectProperties.png.
const QyrGallery::RegisterPage objectPropertiesPage(120, "ObjectProperties", makeObjectPropertiesPage);
const QyrGallery::RegisterPage shellDialogsPage(121, "ShellDialogs", makeShellDialogsPage);

} // namespace

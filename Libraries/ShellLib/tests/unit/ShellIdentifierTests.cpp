/*
 * Pins the constant texts, keys and lookup tables of the shell, so that an accidental edit to one
 * of them fails here. Most checks compare literals; two go further. One installs a translator to
 * show that labels made earlier keep their source text, the other registers the settings
 * identifier twice in a service container to show that the constant and its literal spelling
 * collide.
 */
#include "ShellTestSupport.h"

#include <IService.h>
#include <IServiceContainer.h>
#include <ShellIdentifiers.h>

#include <QCoreApplication>
#include <QTranslator>

#include <winerror.h>

#include <gtest/gtest.h>

namespace ShellIdentifierTests {

using namespace Qyr::Oskel::ShellLib;

TEST(ShellIdentifiers, DownloadErrorTexts)
{
    EXPECT_EQ(DownloadErrorTexts.size(), 19u);
    // HRESULT is signed and 0x800C0019 does not fit into a positive 32-bit value, so the cast is
    // needed to get the negative key under which the text is stored. This text begins with two
    // spaces; the loop below asks for at least one.
    EXPECT_EQ(DownloadErrorTexts.at(static_cast<HRESULT>(0x800C0019)), "  Invalid certificate");
    EXPECT_EQ(DownloadErrorTexts.at(E_ABORT), " Aborted");
    EXPECT_EQ(DownloadErrorTexts.at(INET_E_CONNECTION_TIMEOUT), " Connection time out");
    EXPECT_EQ(DownloadErrorTexts.count(static_cast<HRESULT>(0x800C0011)), 0u);   // no text: the caller's fallback
    for (const auto& [code, text] : DownloadErrorTexts)
        EXPECT_TRUE(text.startsWith(' ')) << code;
    EXPECT_EQ(ReleaseDescriptionKeys, (QStringList{"version", "dateBuild", "setupName", "log"}));
}

TEST(ShellIdentifiers, ToolTextsFollowOneForm)
{
    struct Row {
        const ImageToolTexts& texts;
        // The name and the tool tip title are separate columns because they can differ in case:
        // "Gaussian blur" is the name, "Gaussian Blur" the title.
        const char* name;
        const char* menu;
        const char* title;
        bool icon;
    };
    const Row rows[] = {
        {ToolTexts::FftTool, "FFT", "&FFT", "FFT", true},
        {ToolTexts::FftFromSelectionTool, "FFT from selection", "FFT from &selection", "FFT from selection", true},
        {ToolTexts::HighPassFilterTool, "High-pass", "&High-pass", "High-pass", false},
        {ToolTexts::AverageFilterTool, "Average", "&Average", "Average", false},
        {ToolTexts::RadialWienerFilterTool, "Radial Wiener", "&Radial Wiener", "Radial Wiener", false},
        {ToolTexts::GaussianBlurFilterTool, "Gaussian blur", "&Gaussian blur", "Gaussian Blur", false},
        {ToolTexts::BandPassFilterTool, "Band-pass", "&Band-pass", "Band-pass", false},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        EXPECT_EQ(row.texts.name, row.name);
        EXPECT_EQ(row.texts.menuText, row.menu);
        EXPECT_TRUE(row.texts.toolTip.startsWith(QStringLiteral(
            "<html><head/><body><p><span style=\" font-weight:600;\">") + row.title + "<br/><br/></span>"));
        EXPECT_TRUE(row.texts.toolTip.endsWith("</p></body></html>"));
        // The icon column says whether an icon is set, not which one; it is true for the two FFT
        // tools.
        EXPECT_EQ(row.texts.icon.isEmpty(), !row.icon);
    }
    // The loop checks just the beginning and end of each tool tip, so one is compared in full.
    EXPECT_EQ(ToolTexts::FftTool.toolTip,
              "<html><head/><body><p><span style=\" font-weight:600;\">FFT<br/><br/></span>Fast Fourier Transform of "
              "the image</p></body></html>");
}

TEST(ShellIdentifiers, OtherTables)
{
    EXPECT_EQ(ProgressProperties, (std::map<QString, int>{{"FrameCount", 0}, {"AcquiringProgress", 7}}));
    // The bytes C2 B0 are the degree sign in UTF-8. The escape ends there because the closing
    // bracket is not a hexadecimal digit.
    EXPECT_EQ(PropertyLabels::Angle, QString::fromUtf8("Angle (\xC2\xB0)"));
    EXPECT_EQ(ClipboardHtml::EmptyRow, L"<tr><td></td></tr>\n");
    EXPECT_EQ(ClipboardHtml::TableBegin, L"<body><table width=\"100%\">\n");
    EXPECT_EQ(SettingsKeys::LastUsedAnnotation, "LumivoAnnotations/LastUsedAnnotation");
    EXPECT_EQ(Qyr::Oskel::SettingsKeys::UpdaterUpdateOnStartup, "Updater/updateOnStartup");   // Common's keys
    EXPECT_EQ(ObjectTypes::SpectrumWidget, "SPECTRUM_WIDGET");
}

namespace {
// Translates every text into "XX" (as a translator installed later would).
class EverythingTranslator : public QTranslator {
public:
    QString translate(const char*, const char*, const char*, int) const override { return "XX"; }
    // The base class reports a translator without loaded data as empty. This one produces its text
    // in code, so it has to say that it is not empty.
    bool isEmpty() const override { return false; }
};
} // namespace

// A translator affects calls of tr made while it is installed, not strings that already exist. The
// labels got their text before this test installed one, so they stay in the source language.
TEST(ShellIdentifiers, LabelsTranslatedAtLoadKeepTheirSourceText)
{
    HullmodTest::ScopedCoreApplication core;
    EverythingTranslator translator;
    // Needs the application object, which is why core is created first.
    QCoreApplication::installTranslator(&translator);
    EXPECT_EQ(QObject::tr("Exposure time"), "XX");   // the translator is active
    EXPECT_EQ(PropertyLabels::ExposureTime, "Exposure time");
    EXPECT_EQ(UpdatingText, "Updating...");
    QCoreApplication::removeTranslator(&translator);
}

// One identifier comes from the constant, the other from a literal. The exception therefore proves
// that both spell the same text, and a changed constant would fail here.
TEST(ShellIdentifiers, ServiceIdentifiersCollideExactly)
{
    struct Named : Qyr::Oskel::ServiceFramework::IService {
        std::string id;
        const std::string& GetServiceId() const override { return id; }
    };
    Qyr::Oskel::ServiceFramework::ServiceContainer container;
    Named settings;
    settings.id = SettingsServiceId;
    Named someoneElse;
    someoneElse.id = "Qyr.Lumivo.ShellLib.SettingsService";
    container.AddService(&settings);
    EXPECT_THROW(container.AddService(&someoneElse), std::out_of_range);
}

} // namespace ShellIdentifierTests

// The shell's resources, the about box, the application's look and its start-up dialogs.
#include "AboutDialogBase.h"
#include "Application.h"
#include "ShellTestSupport.h"

#include <QCheckBox>
#include <QDesktopServices>
#include <QDir>
#include <QFile>
#include <QFontInfo>
#include <QImageReader>
#include <QLabel>
#include <QPushButton>
#include <QResource>
#include <QStyle>
#include <QUrl>

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

// Q_INIT_RESOURCE declares the resource function in the namespace it is used in: use it at
// global scope, where the resource compiler defines that function.
static void InitShellLookTestResources() { Q_INIT_RESOURCE(look); }

namespace ShellLookTests {

using namespace Qyr::Oskel;
using ShellLib::ICommandLineParser;

namespace HullmodLookTest {

using Args = HullmodTest::Arguments;

// The using-declarations let the tests call these members directly. QApplication keeps referring
// to argc and argv for its whole life, so each test declares its Args before the application and
// lets it outlive it.
class LookApplication : public ShellLib::Application {
public:
    explicit LookApplication(Args& args)
        : Application(args.argc, args.pointers.data(), {ICommandLineParser::OptionPause, ICommandLineParser::OptionOffline})
    {
    }
    using Application::ApplyThemeToApplication;
    using Application::CheckDebugOptions;
    using Application::DisplayHelp;
    using Application::DisplayVersion;
    using Application::LoadStyleSheet;
};

class ExposedAbout : public ShellLib::AboutDialogBase {
public:
    using AboutDialogBase::GetAboutDataAnalyticsButton;
    using AboutDialogBase::GetDataAnalysticsWidget;
    using AboutDialogBase::GetDataAnalyticsCheckbox;
    using AboutDialogBase::SetBuildDate;
    using AboutDialogBase::SetEmail;
};

// Member order matters: app is declared last because it refers to argc and argv, so it is built
// after them and destroyed before them. The null entry ends argv as it does for main.
struct ScopedWidgetsApplication {
    int argc = 1;
    char name[16] = "Hullmod_tests";
    char* argv[2] = {name, nullptr};
    QApplication app{argc, argv};
};

// Returns a null string when the path cannot be opened, so a missing resource fails the caller's
// text check without an error of its own.
QString ReadResource(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? QString::fromUtf8(file.readAll()) : QString();
}

// Catches the warnings Qt prints while parsing style sheets.
QStringList g_qtWarnings;
// Qt takes a plain function pointer as its handler, so the messages go to a global list that the
// test clears first. Only QtDebugMsg has a lower value than QtWarningMsg, so only debug output is
// dropped.
void CollectQtWarning(QtMsgType type, const QMessageLogContext&, const QString& message)
{
    if (type >= QtWarningMsg)
        g_qtWarnings << message;
}

// Searches the whole child tree by object name and gives null when nothing matches. Callers
// dereference the result at once, so the names they pass must exist in the dialog.
QLabel* Label(QWidget* dialog, const char* name)
{
    return dialog->findChild<QLabel*>(QString::fromLatin1(name));
}

} // namespace HullmodLookTest

using namespace HullmodLookTest;

// Pins the resource paths together with what they deliver, so renaming an alias or swapping a
// picture shows up here. One size per row is enough because those pictures are square; the about
// background is not and is checked apart.
TEST(ShellResources, EveryPathOpensWithItsFormatAndSize)
{
    ScopedWidgetsApplication app;
    struct Row {
        QString path;
        QByteArray format;
        int size;
    };
    std::vector<Row> rows = {{QStringLiteral(":/image/QYR_QuestionMark"), "png", 512},
                             {QStringLiteral(":/image/Resources/lumivo_32.png"), "png", 32},
                             {QStringLiteral(":/image/QYR_StatusSuccessCircularColored"), "svg", 16},
                             {QStringLiteral(":/image/QYR_StatusWarningCircularColored"), "svg", 16}};
    for (const char* name : {"ArrowUp", "ArrowDown", "Collapse", "Uncollapse", "Checkmark", "AnnotationAngle",
                             "AnnotationArrow", "AnnotationDistance", "AnnotationEllipse", "AnnotationLine",
                             "AnnotationPolygon", "AnnotationRectangle", "AnnotationText"})
        rows.push_back({QStringLiteral(":/image/QYR_") + QLatin1String(name), "svg", 32});
    for (const char* name : {"Layout1", "Layout2H", "Layout2V", "Layout3H", "Layout3HU", "Layout3V", "Layout4",
                             "Layout42", "Layout5", "Layout6", "LayoutToggle", "LayoutToggleB"})
        rows.push_back({QStringLiteral(":/image/QYR_") + QLatin1String(name), "png", 32});
    for (const Row& row : rows) {
        // Most of these paths have no file suffix, so the reader has to recognise the format from
        // the data.
        QImageReader reader{row.path};
        EXPECT_EQ(reader.format(), row.format) << row.path.toStdString();
        EXPECT_EQ(reader.size(), QSize(row.size, row.size)) << row.path.toStdString();
        // Format and size can come from the header alone; decoding the picture also catches a
        // damaged body.
        EXPECT_FALSE(reader.read().isNull()) << row.path.toStdString();
    }
    QImageReader background(QStringLiteral(":/image/LumivoAboutBackground"));
    EXPECT_EQ(background.format(), QByteArray("png"));
    // The same 650 x 490 as the fixed size of the about box, which lets the picture fill the box
    // unscaled.
    EXPECT_EQ(background.size(), QSize(650, 490));
    for (const char* path : {":/info/DataAnalyticsPolicy", ":/info/DataAnalyticsEula"})
        EXPECT_TRUE(ReadResource(QString::fromLatin1(path)).contains(QStringLiteral("<html>"))) << path;
    EXPECT_EQ(QResource(QStringLiteral(":/info/DataAnalyticsEula")).compressionAlgorithm(), QResource::ZlibCompression);
    // The copyright line starts with a byte-order mark and holds exactly one "%1".
    QFile copyright(QStringLiteral(":/info/Copyright"));
    ASSERT_TRUE(copyright.open(QIODevice::ReadOnly));
    const QByteArray bytes = copyright.readAll();
    EXPECT_TRUE(bytes.startsWith("\xEF\xBB\xBF"));
    EXPECT_EQ(QString::fromUtf8(bytes).count(QStringLiteral("%1")), 1);
}

TEST(ShellResources, TheStyleSheetIsZlibUtf8WithItsRulesInOrderAndParsesCleanly)
{
    ScopedWidgetsApplication app;
    QResource sheet(QStringLiteral(":/qss/LumivoNewStyle"));
    ASSERT_TRUE(sheet.isValid());
    EXPECT_EQ(sheet.compressionAlgorithm(), QResource::ZlibCompression);
    const QByteArray raw = sheet.uncompressedData();
    const QString text = QString::fromUtf8(raw);
    // Decoding replaces malformed bytes with U+FFFD, so the round trip differs from the input. A
    // lone 0xFF, for example, would come back as the three bytes EF BF BD.
    EXPECT_EQ(text.toUtf8(), raw) << "not UTF-8";

    QFile expectedFile(QStringLiteral(QYR_SHELL_TEST_DATA "/StyleSheetSelectors.txt"));
    ASSERT_TRUE(expectedFile.open(QIODevice::ReadOnly | QIODevice::Text));
    const QStringList expected = QString::fromUtf8(expectedFile.readAll()).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    // Pins the length of the reference list itself, so a shortened list cannot pass along with an
    // equally shortened sheet. Adding or removing a rule means changing the list and this number.
    ASSERT_EQ(expected.size(), 91);
    // Selectors of the sheet in file order: the text before each "{".
    QStringList selectors;
    // Works because the rules are not nested. "QLabel { color: red; }" is cut at "}" to "QLabel {
    // color: red; " and gives "QLabel"; the white space after the last rule has no "{" and is
    // skipped.
    for (const QString& rule : text.split(QLatin1Char('}'), Qt::SkipEmptyParts)) {
        const int brace = rule.indexOf(QLatin1Char('{'));
        if (brace >= 0)
            selectors << rule.left(brace).trimmed();
    }
    // Compares order and repeats too, since in a style sheet a later rule wins over an earlier one
    // of equal specificity.
    EXPECT_EQ(selectors, expected);
    EXPECT_TRUE(text.contains(QStringLiteral("background-image: url(\":/image/LumivoAboutBackground\");")));

    g_qtWarnings.clear();
    const QtMessageHandler previous = qInstallMessageHandler(CollectQtWarning);
    app.app.setStyleSheet(text);
    QWidget probe;
    // Set before polishing, because "#name" selectors are matched against the object name.
    probe.setObjectName(QStringLiteral("mainToolBar"));
    // Polishing applies the sheet to a real widget, so warnings raised at that point are caught as
    // well as those from setStyleSheet. The previous handler is put back before the result is
    // judged.
    probe.ensurePolished();
    qInstallMessageHandler(previous);
    EXPECT_TRUE(g_qtWarnings.isEmpty()) << g_qtWarnings.join(QLatin1Char('\n')).toStdString();
}

// Describes the box before any setter has run: the captions are there, the values are empty. A
// derived dialog that leaves out a setter shows exactly this.
TEST(AboutDialog, TheBareBoxShowsCaptionsWithEmptyValuesAndItsFixedForm)
{
    ScopedWidgetsApplication app;
    ShellLib::AboutDialogBase box;
    EXPECT_EQ(box.objectName(), QStringLiteral("AboutDialog"));
    EXPECT_EQ(box.windowTitle(), QStringLiteral("About"));
    EXPECT_EQ(Label(&box, "versionLabel")->text(), QStringLiteral("Version: "));
    EXPECT_EQ(Label(&box, "buildLabel")->text(), QStringLiteral("Built:"));
    for (const char* empty : {"applicationName", "version", "build", "copyright", "email", "submitIssueLabel"})
        EXPECT_TRUE(Label(&box, empty)->text().isEmpty()) << empty;
    EXPECT_TRUE(Label(&box, "licenseLabel")->text().contains(QStringLiteral("Additional License Information")));
    EXPECT_TRUE(Label(&box, "temVersion")->text().contains(QStringLiteral("ZIV Applications Update page")));
    EXPECT_TRUE(box.CopyrightText().isEmpty());
    EXPECT_EQ(box.minimumSize(), QSize(650, 490));
    // Equal minimum and maximum sizes are what keep the box from being resized.
    EXPECT_EQ(box.maximumSize(), QSize(650, 490));
    EXPECT_EQ(box.windowModality(), Qt::ApplicationModal);
    EXPECT_TRUE(box.windowFlags().testFlag(Qt::WindowCloseButtonHint));
    EXPECT_TRUE(box.windowFlags().testFlag(Qt::MSWindowsFixedSizeDialogHint));
    // 13 is 1 + 4 + 8: text selectable by mouse, links usable by mouse and by keyboard. The
    // version label has only the 1, as it holds no link.
    EXPECT_EQ(Label(&box, "email")->textInteractionFlags(), Qt::TextInteractionFlags(13));
    EXPECT_EQ(Label(&box, "version")->textInteractionFlags(), Qt::TextInteractionFlags(1));
    auto* widget = box.findChild<QWidget*>(QStringLiteral("dataAnalyticsWidget"));
    ASSERT_NE(widget, nullptr);
    // The box is never shown here, so isVisible() would be false for every child. isHidden() tells
    // whether the widget itself was hidden.
    EXPECT_TRUE(widget->isHidden());
    auto* check = box.findChild<QCheckBox*>(QStringLiteral("checkBoxToggleDataAnalyticsLogging"));
    ASSERT_NE(check, nullptr);
    EXPECT_TRUE(check->isChecked());
    EXPECT_EQ(check->text(), QStringLiteral("Enable usage log"));
    // No "WindowsVista" style on Linux: the usage-log controls keep the application style.
    EXPECT_FALSE(check->testAttribute(Qt::WA_SetStyle));
    EXPECT_FALSE(box.findChild<QPushButton*>(QStringLiteral("pushButtonDataAnalyticsLogAbout"))->testAttribute(Qt::WA_SetStyle));
    auto* button = box.findChild<QPushButton*>(QStringLiteral("pushButtonDataAnalyticsLogAbout"));
    ASSERT_NE(button, nullptr);
    EXPECT_FALSE(button->icon().isNull());
}

TEST(AboutDialog, ContactAndCopyrightYear)
{
    ScopedWidgetsApplication app;
    auto box = std::make_unique<ExposedAbout>();
    box->SetEmail(QStringLiteral("help@example.org"));
    const QString text = Label(box.get(), "email")->text();
    EXPECT_EQ(text, QStringLiteral("For questions or suggestions, please contact us:<br><a href='mailto:help@example.org'>"
                                   "<span style='color:blue; text-decoration:underline'>help@example.org</span></a>"));
    // An empty address must clear the whole label, not leave the sentence with an empty mailto
    // link.
    box->SetEmail(QString());
    EXPECT_TRUE(Label(box.get(), "email")->text().isEmpty());

    // The year is the start of the build date: "2024-05-01" gives "2024", and "ab", shorter than a
    // year, is taken whole.
    const struct {
        const char* date;
        const char* year;
    } rows[] = {{"2024-05-01", "2024"}, {"ab", "ab"}};
    for (const auto& row : rows) {
        box->SetBuildDate(QString::fromLatin1(row.date));
        EXPECT_EQ(Label(box.get(), "build")->text(), QString::fromLatin1(row.date));
        EXPECT_TRUE(box->CopyrightText().contains(QString::fromLatin1(row.year))) << row.date;
        EXPECT_FALSE(box->CopyrightText().contains(QStringLiteral("%1")));
        EXPECT_FALSE(box->CopyrightText().startsWith(QChar(0xFEFF)));
    }
}

// QDesktopServices calls its handler by slot name through the meta-object, which is why this needs
// Q_OBJECT, a public slot and the moc include at the end of the file. The string given to
// setUrlHandler must match the slot's name.
class UrlRecorder : public QObject {
    Q_OBJECT
public:
    QList<QUrl> urls;
public slots:
    void open(const QUrl& url) { urls << url; }
};

TEST(AboutDialog, TheLicenseLinkOpensTheCreditsBesideTheExecutable)
{
    ScopedWidgetsApplication app;
    UrlRecorder recorder;
    QDesktopServices::setUrlHandler(QStringLiteral("file"), &recorder, "open");
    ShellLib::AboutDialogBase box;
    // The address sent with the signal is deliberately a different one: the dialog must ignore it
    // and open its own local file.
    emit Label(&box, "licenseLabel")->linkActivated(QStringLiteral("https://elsewhere.example/other.txt"));
    // Unregistered before the assertion, which can leave the test early, so that the handler never
    // stays behind for a recorder that is gone.
    QDesktopServices::unsetUrlHandler(QStringLiteral("file"));
    ASSERT_EQ(recorder.urls.size(), 1);
    EXPECT_EQ(recorder.urls[0], QUrl::fromLocalFile(QCoreApplication::applicationDirPath() + QStringLiteral("/Credits.txt")));
}

TEST(AboutDialog, ScreenshotWithTheShellStyleSheet)
{
    ScopedWidgetsApplication app;
    app.app.setStyleSheet(ReadResource(QStringLiteral(":/qss/LumivoNewStyle")));
    auto box = std::make_unique<ExposedAbout>();
    box->SetBuildDate(QStringLiteral("2024-05-01"));
    box->show();
    // Lets the pending layout and paint events run, so the grab shows the finished dialog.
    QApplication::processEvents();
    const QImage shot = box->grab().toImage();
    // Holds at a device pixel ratio of 1; a scaled display would give a larger image.
    ASSERT_EQ(shot.size(), QSize(650, 490));
    // The background picture: its dark left band and its light right field.
    const QImage background(QStringLiteral(":/image/LumivoAboutBackground"));
    // Dialog and picture have the same size, so equal coordinates name the same spot and the
    // colours can be compared exactly.
    EXPECT_EQ(shot.pixelColor(20, 20), background.pixelColor(20, 20));
    EXPECT_EQ(shot.pixelColor(640, 480), background.pixelColor(640, 480));
    // Labels are black.
    EXPECT_EQ(Label(box.get(), "buildLabel")->palette().color(QPalette::WindowText), QColor(Qt::black));
    QLabel* build = Label(box.get(), "buildLabel");
    const QImage label = build->grab().toImage();
    bool dark = false;
    // The palette only tells which colour is asked for, so the rendered pixels are searched as
    // well. Smoothed glyph edges are gray, hence a limit of 40 and not pure black. Both loops stop
    // at the first hit.
    for (int y = 0; y < label.height() && !dark; ++y)
        for (int x = 0; x < label.width() && !dark; ++x)
            dark = qGray(label.pixel(x, y)) < 40;
    EXPECT_TRUE(dark) << "no black text found in the caption";
    const QString folder = QStringLiteral(QYR_SHELL_SCREENSHOT_DIR);
    // QImage::save does not create missing folders.
    QDir().mkpath(folder);
    EXPECT_TRUE(shot.save(folder + QStringLiteral("/hullmod-about-box.png")));
}

TEST(ApplicationLook, AnUnknownThemeOnlySetsTheTabProperty)
{
    Args args({"look"});
    LookApplication app(args);
    app.setStyleSheet(QStringLiteral("QWidget { color: red; }"));
    // Taken after setStyleSheet, because setting an application sheet can itself replace the style
    // object. From here on a changed pointer would mean that the theme call changed the style.
    QStyle* style = QApplication::style();
    app.ApplyThemeToApplication(QStringLiteral("NoSuchTheme"));
    EXPECT_TRUE(app.property("appCurrentTabBold").toBool());
    EXPECT_EQ(app.styleSheet(), QStringLiteral("QWidget { color: red; }"));
    EXPECT_EQ(QApplication::style(), style);
    // A dynamic property that was never set reads as an invalid QVariant. The next test uses the
    // same property to tell that a theme was really applied.
    EXPECT_FALSE(app.property("theme_var").isValid());
}

// Fixes the order callers must keep: applying a theme replaces the application's sheet, while
// LoadStyleSheet appends to it. Sheets therefore have to be loaded after the theme.
TEST(ApplicationLook, SheetsAreAppendedAfterTheThemeWithTheirVariablesFilled)
{
    InitShellLookTestResources();
    Args args({"look"});
    LookApplication app(args);
    app.LoadStyleSheet(QStringLiteral("LumivoNewStyle"));
    EXPECT_TRUE(app.styleSheet().contains(QStringLiteral("QDialog#AboutDialog")));
    app.ApplyThemeToApplication(QStringLiteral("Dusk"));
    ASSERT_TRUE(app.property("theme_var").isValid()) << "the Dusk theme was not applied";
    const QString themed = app.styleSheet();
    EXPECT_FALSE(themed.contains(QStringLiteral("QDialog#AboutDialog"))) << "a sheet loaded before the theme is lost";

    app.LoadStyleSheet(QStringLiteral("LumivoNewStyle"));
    const QString shell = ReadResource(QStringLiteral(":/qss/LumivoNewStyle"));
    // An exact join: no separator is added, and a sheet without theme variables goes in unchanged.
    EXPECT_EQ(app.styleSheet(), themed + shell);
    app.LoadStyleSheet(QStringLiteral("LookProbe"));
    // The colour is the value filled in for a theme variable. Case is ignored because a hex colour
    // means the same in either case.
    EXPECT_TRUE(app.styleSheet().endsWith(QStringLiteral("QWidget#LookProbe { color: #269DD9; }\n"), Qt::CaseInsensitive))
        << app.styleSheet().right(80).toStdString();
    const QString before = app.styleSheet();
    // An unknown name must leave the present sheet alone, neither clearing it nor adding to it.
    app.LoadStyleSheet(QStringLiteral("Missing"));
    EXPECT_EQ(app.styleSheet(), before);
}

TEST(ApplicationDialogs, UnhandledOptionsShowHelpOrVersion)
{
    const struct {
        const char* name;
        std::vector<std::string> words;
        int helpBoxes;
        int aboutBoxes;
    } rows[] = {{"ok", {"look"}, 0, 0},
                {"help", {"look", "--help"}, 1, 0},
                {"version", {"look", "--version"}, 0, 1}};
    for (const auto& row : rows) {
        // Every row gets its own application, destroyed at the end of the pass, since only one may
        // exist at a time.
        Args args(row.words);
        LookApplication app(args);
        HullmodTest::ModalCloser closer;
        int about = 0;
        // ModalCloser records the titles of message boxes only, so the about box needs a second
        // timer. At 5 ms against the closer's 20 ms it sees the box before the closer rejects it.
        QTimer probe;
        QObject::connect(&probe, &QTimer::timeout, [&about] {
            if (qobject_cast<ShellLib::AboutDialogBase*>(QApplication::activeModalWidget()))
                ++about;
        });
        probe.start(5);
        app.RunUnhandledCommandLineOption();
        EXPECT_EQ(static_cast<int>(std::count(closer.titles.begin(), closer.titles.end(), QStringLiteral("Usage information"))),
                  row.helpBoxes)
            << row.name;
        // The probe may tick several times while one box is up, so its count only tells whether a
        // box was seen.
        EXPECT_EQ(about > 0 ? 1 : 0, row.aboutBoxes) << row.name;
    }
}

TEST(ApplicationDialogs, VersionTwiceRunsTheSameBox)
{
    Args args({"look", "--version"});
    LookApplication app(args);
    std::vector<QWidget*> shown;
    QTimer closer;
    QObject::connect(&closer, &QTimer::timeout, [&shown] {
        if (auto* dialog = qobject_cast<QDialog*>(QApplication::activeModalWidget())) {
            shown.push_back(dialog);
            // Ends the modal loop, which lets DisplayVersion return. The box is then no longer the
            // active modal widget, so each call adds one entry.
            dialog->reject();
        }
    });
    closer.start(10);
    app.DisplayVersion();
    app.DisplayVersion();
    ASSERT_EQ(shown.size(), 2u);
    // Equal pointers mean the dialog is kept and run again, not built anew. That is also why the
    // pointer can still be examined after both calls.
    EXPECT_EQ(shown[0], shown[1]);
    EXPECT_NE(qobject_cast<ShellLib::AboutDialogBase*>(shown[0]), nullptr);
}

TEST(ApplicationDialogs, ErrorBoxTextAndFlags)
{
    ScopedWidgetsApplication app;
    QCoreApplication::setApplicationName(QStringLiteral("LookApp"));
    const struct {
        const char* details;
        // Without details the text is the message alone, with no blank lines after it.
        const char* text;
    } rows[] = {{"", "Failed"}, {"because", "Failed\n\nbecause"}};
    for (const auto& row : rows) {
        QString title, text;
        Qt::WindowFlags flags;
        QMessageBox::StandardButtons buttons;
        // Fires inside the box's own event loop while ShowErrorDialog blocks, so the locals
        // captured by reference are still alive. The values are copied out before reject() closes
        // the box.
        QTimer::singleShot(20, [&] {
            auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
            ASSERT_NE(box, nullptr);
            title = box->windowTitle();
            text = box->text();
            flags = box->windowFlags();
            buttons = box->standardButtons();
            box->reject();
        });
        ShellLib::Application::ShowErrorDialog(QStringLiteral("Failed"), QString::fromLatin1(row.details));
        EXPECT_EQ(title, QStringLiteral("LookApp"));
        EXPECT_EQ(text, QString::fromLatin1(row.text));
        // The whole set is compared. CustomizeWindowHint turns off the default title bar hints, so
        // only those listed remain and the box has no close button in its title bar.
        EXPECT_EQ(flags, Qt::Dialog | Qt::WindowTitleHint | Qt::WindowStaysOnTopHint | Qt::CustomizeWindowHint);
        EXPECT_EQ(buttons, QMessageBox::Close);
    }
}

TEST(ApplicationDialogs, TheBreakBoxComesOnlyWithPauseAndTheHelpFontIsFixedPitch)
{
    for (const bool pause : {false, true}) {
        Args args(pause ? std::vector<std::string>{"look", "--pause"} : std::vector<std::string>{"look"});
        LookApplication app(args);
        HullmodTest::ModalCloser closer;
        app.CheckDebugOptions();
        // CheckDebugOptions returns only after the closer has answered the box, so the count is
        // final here.
        EXPECT_EQ(closer.titles.size(), pause ? 1u : 0u);
        if (pause) {
            EXPECT_EQ(closer.texts[0], QStringLiteral("Press Ok to continue"));
        }
    }
    Args args({"look"});
    LookApplication app(args);
    bool fixedPitch = false;
    QString family;
    QTimer::singleShot(20, [&] {
        auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
        ASSERT_NE(box, nullptr);
        family = box->font().family();
        // font() gives the requested family, which reads "Consolas" even where that font is not
        // installed. QFontInfo describes the font actually used, so the substitute must have a
        // fixed pitch too.
        fixedPitch = QFontInfo(box->font()).fixedPitch();
        EXPECT_EQ(box->standardButtons(), QMessageBox::Ok);
        box->reject();
    });
    app.DisplayHelp(QStringLiteral("usage"));
    EXPECT_EQ(family, QStringLiteral("Consolas"));
    EXPECT_TRUE(fixedPitch);
}

} // namespace ShellLookTests

#include "ShellLookTests.moc"

// The three readers of a theme directory and the theme fonts.
#include "PaletraTestSupport.h"
#include "ThemeReaders.h"

#include <QLinearGradient>
#include <QTextCodec>

#include <array>
#include <memory>

namespace ThemeReaderTests {

namespace {

using namespace PaletraTest;

// ForegroundColor is the one entry marked internal, which the test of the published internal names
// relies on, and MainColor is the colour the brush rows refer to by name.
const QByteArray readerColours = "<Color name=\"BackgroundColor\">#404040</Color>"
                                 "<Color name=\"ForegroundColor\" internal=\"true\">#C0C0C0</Color>"
                                 "<Color name=\"MainColor\">#3080F0</Color>";

// One configuration file and what must be left of it after reading. An empty list asserts nothing,
// so a row such as "no weight" checks the status alone.
struct ConfigRow
{
    const char* name;
    QByteArray content;
    int status;
    QStringList colours;       // names expected in the colours map (Disabled entries not listed)
    QStringList missingColours;
    QStringList brushes;
    QStringList missingBrushes;
};

// Each row overwrites the same config.xml and reads it with a new reader. Entries before the fault
// must survive, while the faulty entry and those after it must be absent. In "duplicate colour"
// the second MainColor is the fault: BackgroundColor and the first MainColor stay, AfterColor is
// never reached, and the status is 2.
TEST(ThemeConfigReader, MalformedFilesKeepWhatWasReadBeforeTheFault)
{
    ScratchTheme theme;
    // The rows with status 2 differ in where the fault lies. A faulty brush leaves the colours
    // readable, because the palette comes first, and it also hides a valid brush behind it:
    // RedBrush stops the reading, so LaterBrush is missing although it is written like ABrush. In
    // "unparsable" the document as a whole is broken and no colour is expected.
    const ConfigRow rows[] = {
        {"valid", minimalConfig(readerColours, "<SolidBrush name=\"MainBrush\">MainColor</SolidBrush>"), 0,
         {"BackgroundColor", "ForegroundColor", "MainColor"}, {}, {"MainBrush"}, {}},
        {"duplicate colour",
         minimalConfig("<Color name=\"BackgroundColor\">#404040</Color><Color name=\"MainColor\">#3080F0</Color>"
                       "<Color name=\"MainColor\">#000000</Color><Color name=\"AfterColor\">#111111</Color>"),
         2, {"BackgroundColor", "MainColor"}, {"AfterColor"}, {}, {}},
        {"empty colour name", minimalConfig("<Color name=\"\">#404040</Color><Color name=\"AColor\">#101010</Color>"), 2,
         {}, {"AColor"}, {}, {}},
        {"literal in a solid brush",
         minimalConfig(readerColours, "<SolidBrush name=\"ABrush\">MainColor</SolidBrush>"
                                      "<SolidBrush name=\"RedBrush\">#FF0000</SolidBrush>"
                                      "<SolidBrush name=\"LaterBrush\">MainColor</SolidBrush>"),
         2, {"MainColor"}, {}, {"ABrush"}, {"RedBrush", "LaterBrush"}},
        {"radial brush",
         minimalConfig(readerColours, "<RadialGradientBrush name=\"RBrush\"/><SolidBrush name=\"SBrush\">MainColor</SolidBrush>"),
         2, {"MainColor"}, {}, {}, {"RBrush", "SBrush"}},
        {"start point with semicolon",
         minimalConfig(readerColours, "<LinearGradientBrush name=\"GBrush\" startPoint=\"0;1\" endPoint=\"0,1\">"
                                      "<GradientStop offset=\"0\">MainColor</GradientStop></LinearGradientBrush>"),
         2, {}, {}, {}, {"GBrush"}},
        {"start point with three numbers",
         minimalConfig(readerColours, "<LinearGradientBrush name=\"GBrush\" startPoint=\"0,1,2\" endPoint=\"0,1\">"
                                      "<GradientStop offset=\"0\">MainColor</GradientStop></LinearGradientBrush>"),
         2, {}, {}, {}, {"GBrush"}},
        {"gradient", minimalConfig(readerColours, "<LinearGradientBrush name=\"GBrush\" startPoint=\"0,0\" endPoint=\"0,1\">"
                                                  "<GradientStop offset=\"0\">MainColor</GradientStop>"
                                                  "<GradientStop offset=\"1\">BackgroundColor</GradientStop>"
                                                  "</LinearGradientBrush>"),
         0, {}, {}, {"GBrush"}, {}},
        {"no weight", minimalConfig(readerColours, "", "<Family>DejaVu Sans</Family><SmallSize>8</SmallSize>"
                                                       "<BaseSize>9</BaseSize><MediumSize>11</MediumSize><LargeSize>14</LargeSize>"),
         0, {}, {}, {}, {}},
        {"no family", minimalConfig(readerColours, "", "<SmallSize>8</SmallSize>"), 2, {"MainColor"}, {}, {}, {}},
        {"corner radius without medium",
         minimalConfig(readerColours, "", "<Family>DejaVu Sans</Family><SmallSize>8</SmallSize><BaseSize>9</BaseSize>"
                                          "<MediumSize>11</MediumSize><LargeSize>14</LargeSize>",
                       "<SmallSize>2</SmallSize><BaseSize>3</BaseSize><LargeSize>6</LargeSize>"),
         2, {}, {}, {}, {}},
        {"duplicate opacity", minimalConfig(readerColours, "", "<Family>F</Family><SmallSize>8</SmallSize><BaseSize>9</BaseSize>"
                                                               "<MediumSize>11</MediumSize><LargeSize>14</LargeSize>",
                                            "<SmallSize>2</SmallSize><BaseSize>3</BaseSize><MediumSize>4</MediumSize><LargeSize>6</LargeSize>",
                                            "<Opacity name=\"A\">0.5</Opacity><Opacity name=\"A\">0.6</Opacity>"),
         2, {}, {}, {}, {}},
        {"unparsable", "<Config><Palette>", 2, {}, {"MainColor"}, {}, {}},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        theme.write("config.xml", row.content);
        const Ynk::ThemeConfigReader reader(theme.path + "/config.xml");
        EXPECT_EQ(reader.status(), row.status);
        for (const auto& name : row.colours) {
            EXPECT_TRUE(reader.colors().contains(name)) << name.toStdString();
            // The derived entry is expected in the rows with status 2 as well, so a colour read
            // before a fault must already have its Disabled partner, and the derivation cannot
            // wait for a faultless end of the file.
            EXPECT_TRUE(reader.colors().contains(name + "Disabled")) << name.toStdString();
        }
        for (const auto& name : row.missingColours)
            EXPECT_FALSE(reader.colors().contains(name)) << name.toStdString();
        for (const auto& name : row.brushes)
            EXPECT_TRUE(reader.brushes().contains(name)) << name.toStdString();
        for (const auto& name : row.missingBrushes)
            EXPECT_FALSE(reader.brushes().contains(name)) << name.toStdString();
    }

    // A file that does not exist gives 1, which callers can tell from the 2 of a file that exists
    // but is faulty.
    const Ynk::ThemeConfigReader missing(theme.path + "/nothing.xml");
    EXPECT_EQ(missing.status(), 1);
}

// The first part varies only the weight, the second only the corner radii. An unknown weight is
// tolerated with status 0, whereas a missing radius ends the reading with status 2.
TEST(ThemeConfigReader, FontWeightAndRadiiFollowTheirRules)
{
    ScratchTheme theme;
    struct Row { const char* name; QByteArray weight; int expected; };
    // The numbers are on Qt 5's weight scale, where 50 is normal, 75 bold and 87 black. Names are
    // matched with their case, so "bold" is not recognised and gives the same 50 as no weight at
    // all.
    const Row rows[] = {{"Bold", "<Weight>Bold</Weight>", 75}, {"lower-case bold", "<Weight>bold</Weight>", 50},
                        {"no weight", "", 50}, {"Black", "<Weight>Black</Weight>", 87}};
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        theme.write("config.xml", minimalConfig(readerColours, "",
                                                "<Family>DejaVu Sans</Family>" + row.weight +
                                                    "<SmallSize>8</SmallSize><BaseSize>9</BaseSize>"
                                                    "<MediumSize>11</MediumSize><LargeSize>14</LargeSize>"));
        const Ynk::ThemeConfigReader reader(theme.path + "/config.xml");
        EXPECT_EQ(reader.status(), 0);
        // The file holds a single weight, so the smallest and the largest font must both carry it.
        for (const auto id : {Ynk::ThemeFont::SmallFontId, Ynk::ThemeFont::LargeFontId})
            EXPECT_EQ(reader.fonts().getFont(id).weight(), row.expected);
        // The four sizes in the file all differ, so 11 can only come from MediumSize and a mix-up
        // between the fonts would show.
        EXPECT_EQ(reader.fonts().getFont(Ynk::ThemeFont::MediumFontId).pointSize(), 11);
    }

    // Two irregularities in one file: BaseSize is present but not a number, and MediumSize is
    // absent. The checks below tell them apart, since the first yields an entry of 0 and the
    // second stops the reading.
    theme.write("config.xml", minimalConfig(readerColours, "", "<Family>F</Family><SmallSize>8</SmallSize><BaseSize>9</BaseSize>"
                                                               "<MediumSize>11</MediumSize><LargeSize>14</LargeSize>",
                                            "<SmallSize>2</SmallSize><BaseSize>x</BaseSize><LargeSize>6</LargeSize>"));
    const Ynk::ThemeConfigReader radii(theme.path + "/config.xml");
    EXPECT_EQ(radii.status(), 2);
    EXPECT_EQ(radii.cornerRadius().value("SmallSize"), 2);
    // The default of -1 separates a stored 0 from a missing entry. With the usual default of 0
    // this check would pass even if BaseSize had never been stored.
    EXPECT_EQ(radii.cornerRadius().value("BaseSize", -1), 0);
    EXPECT_FALSE(radii.cornerRadius().contains("MediumSize"));
    // LargeSize has the value 6 in the file, yet it must not appear, because it comes after the
    // missing MediumSize.
    EXPECT_FALSE(radii.cornerRadius().contains("LargeSize"));
}

// Disabled variants are darker copies whose factor depends on the entry: 150 for the foreground
// colour and brush, 125 for the others checked here. They must also be listed as internal,
// whatever the entry they derive from says.
TEST(ThemeConfigReader, DisabledEntriesAreDerivedAndPublishedInternally)
{
    ScratchTheme theme;
    theme.write("config.xml", minimalConfig(readerColours, "<SolidBrush name=\"ForegroundBrush\">ForegroundColor</SolidBrush>"
                                                           "<SolidBrush name=\"MainBrush\">MainColor</SolidBrush>"));
    const Ynk::ThemeConfigReader reader(theme.path + "/config.xml");
    ASSERT_EQ(reader.status(), 0);
    // A factor of 150 divides the brightness by 1.5, so the grey level 192 of #C0C0C0 becomes 128.
    // The next line uses 125, which takes the level 64 of #404040 to about 51.
    EXPECT_EQ(reader.colors().value("ForegroundColorDisabled"), QColor("#C0C0C0").darker(150));
    EXPECT_EQ(reader.colors().value("BackgroundColorDisabled"), QColor("#404040").darker(125));
    // A brush only names a colour in the file, so its Disabled form is checked against the
    // darkened value of that colour: ForegroundColor here, MainColor on the next line.
    EXPECT_EQ(reader.brushes().value("ForegroundBrushDisabled").color(), QColor("#C0C0C0").darker(150));
    EXPECT_EQ(reader.brushes().value("MainBrushDisabled").color(), QColor("#3080F0").darker(125));
    // ForegroundColor is internal because the file marks it so and BackgroundColor is not, but
    // BackgroundColorDisabled is, although nothing in the file mentions it.
    EXPECT_TRUE(reader.internalColors().contains("ForegroundColor"));
    EXPECT_FALSE(reader.internalColors().contains("BackgroundColor"));
    EXPECT_TRUE(reader.internalColors().contains("BackgroundColorDisabled"));
    EXPECT_TRUE(reader.internalBrushes().contains("MainBrushDisabled"));

    // A theme that writes a derived name itself is rejected at that entry.
    theme.write("config.xml", minimalConfig("<Color name=\"MainColor\">#3080F0</Color><Color name=\"MainColorDisabled\">#000000</Color>"));
    EXPECT_EQ(Ynk::ThemeConfigReader(theme.path + "/config.xml").status(), 2);
}

// The reader starts from a base palette and overwrites the roles it can resolve. In contrast to
// the configuration reader it goes on after a bad entry: the status becomes 2, the affected role
// keeps its base colour, and later roles are still applied.
TEST(PaletteMappingReader, RolesMapToThemeNamesOrLiteralsAndFailuresStayLocal)
{
    ScratchTheme theme;
    // The names behind "@" are looked up in these two maps. Passing them by hand keeps the test
    // independent of the configuration reader.
    const QMap<QString, QBrush> brushes{{"MainBrush", QBrush(QColor("#3080F0"))}};
    const QMap<QString, QColor> colours{{"BackgroundColor", QColor("#404040")}};
    QPalette base;
    // Text gets a recognisable colour in the base, so that the check after the unresolved
    // "@Nothing" proves the base value was kept and not some default.
    base.setColor(QPalette::Active, QPalette::Text, QColor("#123456"));
    // Three entries fail in different ways: "@Nothing" is in neither map, NColorRoles is Qt's
    // count of the roles and not a usable role, and "notacolour" is no colour. Base comes last on
    // purpose, since it can only turn green if reading continues past all three.
    theme.write("qpaletteMapping.xml",
                "<QPalette>"
                "<ColorRole role=\"Window\"><ColorGroup group=\"Active\">@BackgroundColor</ColorGroup></ColorRole>"
                "<ColorRole role=\"Text\"><ColorGroup group=\"Active\">@Nothing</ColorGroup></ColorRole>"
                "<ColorRole role=\"Highlight\"><ColorGroup group=\"Active\">#FF0000</ColorGroup>"
                "<ColorGroup group=\"Inactive\">@MainBrush</ColorGroup></ColorRole>"
                "<ColorRole role=\"NColorRoles\"><ColorGroup group=\"Active\">#FF0000</ColorGroup></ColorRole>"
                "<ColorRole role=\"Button\"><ColorGroup group=\"Active\">notacolour</ColorGroup></ColorRole>"
                "<ColorRole role=\"Base\"><ColorGroup group=\"Active\">#00FF00</ColorGroup></ColorRole>"
                "</QPalette>");
    const Ynk::PaletteMappingReader reader(theme.path + "/qpaletteMapping.xml", brushes, colours, base);
    EXPECT_EQ(reader.status(), 2);
    const QPalette palette = reader.palette();
    EXPECT_EQ(palette.color(QPalette::Active, QPalette::Window), QColor("#404040"));
    EXPECT_EQ(palette.color(QPalette::Active, QPalette::Text), QColor("#123456"));
    EXPECT_EQ(palette.color(QPalette::Active, QPalette::Base), QColor("#00FF00"));
    // Highlight is made translucent by the reader. An opacity of 0.6 gives an alpha of 153 out of
    // 255, and it is expected for the literal in the Active group as well as for the brush taken
    // from the map in the Inactive group.
    QColor highlight("#FF0000");
    highlight.setAlphaF(0.6);
    EXPECT_EQ(palette.color(QPalette::Active, QPalette::Highlight), highlight);
    EXPECT_EQ(palette.color(QPalette::Inactive, QPalette::Highlight).alpha(), highlight.alpha());

    const Ynk::PaletteMappingReader missing(theme.path + "/none.xml", brushes, colours, base);
    EXPECT_EQ(missing.status(), 1);
    // Without a mapping file the base palette must come back unchanged, so the result can be used
    // whatever the status is.
    EXPECT_EQ(missing.palette(), base);
}

// Every check builds a new reader, because the same theme.xml is rewritten in between and a reader
// shows the file as it was when it was read.
TEST(ThemeInfoReader, NameAndStatus)
{
    ScratchTheme theme;
    theme.writeName("Night");
    EXPECT_EQ(Ynk::ThemeInfoReader(theme.path + "/theme.xml").status(), 0);
    EXPECT_EQ(Ynk::ThemeInfoReader(theme.path + "/theme.xml").name(), "Night");
    theme.write("theme.xml", "<theme><other/></theme>");
    // A well-formed file without a name element yields an empty name. The unclosed root below is a
    // different case and gives status 2.
    EXPECT_EQ(Ynk::ThemeInfoReader(theme.path + "/theme.xml").name(), "");
    theme.write("theme.xml", "<theme>");
    EXPECT_EQ(Ynk::ThemeInfoReader(theme.path + "/theme.xml").status(), 2);
    EXPECT_EQ(Ynk::ThemeInfoReader(theme.path + "/none.xml").status(), 1);
}

// Reads the theme's three files, each written with a "MainColor" colour, a theme named `name` and
// the Window role mapped to #FF0000, and expects each reader's `status` and, at 0, what it read.
void expectThreeReaders(const ScratchTheme& theme, int status, const QString& name)
{
    const Ynk::ThemeInfoReader info(theme.path + "/theme.xml");
    EXPECT_EQ(info.status(), status);
    // A refused or malformed file must not leak a partly read name. The callers put the name
    // before the offending content, so a reader that kept what it had seen so far would fail here.
    EXPECT_EQ(info.name(), status == 0 ? name : QString());
    const Ynk::ThemeConfigReader config(theme.path + "/config.xml");
    EXPECT_EQ(config.status(), status);
    // Comparing with the status checks both directions: the colour must be there at 0 and must be
    // absent at any other status.
    EXPECT_EQ(config.colors().contains("MainColor"), status == 0);
    // Empty maps are enough because the mapping uses the literal #FF0000, with no "@" name to look
    // up. The default palette stands in as the base, so red in the Window role can only come from
    // the file.
    const Ynk::PaletteMappingReader mapping(theme.path + "/qpaletteMapping.xml", {}, {}, QPalette());
    EXPECT_EQ(mapping.status(), status);
    EXPECT_EQ(mapping.palette().color(QPalette::Active, QPalette::Window) == QColor("#FF0000"), status == 0);
}

// The DOM parser recurses per level: documents deeper than 64 levels or larger than 8 MiB are
// refused before it sees them, by every reader.
TEST(ThemeReaders, DeepOrHugeFilesAreRefused)
{
    ScratchTheme theme;
    // Each reader's own document, with `extra` inserted just inside its root.
    const auto documents = [](const QByteArray& extra) {
        QByteArray config = minimalConfig(readerColours);
        // The insertion depends on the literal text "<Config>" in the minimal configuration. If
        // that tag gained an attribute, nothing would be inserted and the rows that expect a
        // refusal would fail.
        config.replace("<Config>", "<Config>" + extra);
        return std::array<QByteArray, 3>{
            "<theme><name>Deep</name>" + extra + "</theme>", config,
            "<QPalette>" + extra + "<ColorRole role=\"Window\"><ColorGroup group=\"Active\">#FF0000</ColorGroup></ColorRole></QPalette>"};
    };
    // The root counts as a level of its own, so chain(63) makes a document of 64 levels, the
    // deepest one accepted, and chain(64) one of 65. With `closed` false the end tags are left out
    // and the document is also malformed.
    const auto chain = [](int levels, bool closed = true) {   // `levels` nested elements below the root
        QByteArray open, close;
        for (int i = 0; i < levels; ++i) {
            open += "<a>";
            close += "</a>";
        }
        return closed ? open + close : open;
    };
    struct Row {
        const char* name;
        QByteArray extra;
        int status;
    };
    // The limits are tested on both sides, at the last accepted value and one past it. In the last
    // two rows `extra` serves as a marker: empty asks for padding to exactly 8 MiB, a single space
    // for one byte more.
    const Row rows[] = {
        {"64 levels", chain(63), 0},
        {"65 levels", chain(64), 2},
        {"40,000 levels", chain(40000), 2},
        {"40,000 levels never closed", chain(40000, false), 2},
        {"8 MiB", "", 0},   // padded to the size below
        {"one byte over 8 MiB", " ", 2},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        // A fresh set of documents for each row, since the padding below changes them in place.
        std::array<QByteArray, 3> content = documents(row.extra);
        if (row.extra.isEmpty() || row.extra == " ") {
            for (QByteArray& text : content) {
                // The padding goes behind the first tag, where blanks between elements do not
                // change what a reader finds. That is why the row of exactly 8 MiB can still
                // expect status 0.
                const int root = text.indexOf('>') + 1;
                // The present size is subtracted, so each of the three documents ends at the same
                // length whatever its own text: 8,388,608 bytes for the first row and 8,388,609
                // for the second, whose single space is already part of text.size().
                text.insert(root, QByteArray(8 * 1024 * 1024 - text.size() + (row.extra.isEmpty() ? 0 : 1), ' '));
            }
        }
        theme.write("theme.xml", content[0]);
        theme.write("config.xml", content[1]);
        theme.write("qpaletteMapping.xml", content[2]);
        expectThreeReaders(theme, row.status, "Deep");
    }
}

// Warnings of the library's logging category while a test runs.
class PaletraWarnings
{
public:
    // The message handler belongs to the whole process, so an object must live only around the
    // calls it observes. Clearing the list here makes the messages of one object independent of
    // those of the one before.
    PaletraWarnings() : previous(qInstallMessageHandler(&PaletraWarnings::record)) { messages().clear(); }
    ~PaletraWarnings() { qInstallMessageHandler(previous); }
    // Qt takes a plain function as handler, without a pointer to an object, so the list has to be
    // static. It outlives each instance, and a reference to it stays valid.
    static QStringList& messages()
    {
        static QStringList list;
        return list;
    }

private:
    static void record(QtMsgType type, const QMessageLogContext& context, const QString& text)
    {
        // Messages of other types or categories are dropped and not passed on to the previous
        // handler. Wrapping the category in a QByteArray compares the text rather than the
        // pointer, and copes with a null category.
        if (type == QtWarningMsg && QByteArray(context.category) == "ynk.paletra")
            messages().append(text);
    }
    QtMessageHandler previous;
};

// The names are numbered because XML forbids repeating an attribute within an element, so only
// their count can be the reason for a refusal. A count of 2 gives ` a0="1" a1="1"`, and the
// leading blank lets the text follow "<a" directly.
QByteArray attributeList(int count)
{
    QByteArray text;
    for (int i = 0; i < count; ++i)
        text += " a" + QByteArray::number(i) + "=\"1\"";
    return text;
}

// What costs Qt's parsers minutes or gigabytes within the size limit is refused before they see
// it, with a warning naming the limit: a document type declaration (a chain of entities takes the
// DOM parser time quadratic in its length), an element of more than 64 attributes (quadratic in
// the stream reader), more than 50,000 nodes; also when the file is UTF-16 or UTF-32.
TEST(ThemeReaders, FilesPastTheLimitsAreRefusedBeforeParsing)
{
    ScratchTheme theme;
    // Each entity refers to the next, e0 to e1 and so on up to e99 to e100, which is the plain
    // text "x". A single "&e0;" in the document therefore has to be resolved through all hundred
    // steps.
    QByteArray chain = "<!DOCTYPE theme [";
    for (int i = 0; i < 100; ++i)
        chain += "<!ENTITY e" + QByteArray::number(i) + " \"&e" + QByteArray::number(i + 1) + ";\">";
    chain += "<!ENTITY e100 \"x\">]>";
    const QByteArray doctype = "document type declaration";
    struct Row {
        const char* name;
        QByteArray prefix;   // before the root
        QByteArray extra;    // just inside the root
        const char* codec;   // the file's encoding, with a byte-order mark
        int status;
        QByteArray warning;  // a part of the warning; empty: none
    };
    // The counts sit around the limits: 64 attributes pass and 65 do not, while 50,000 elements
    // are already too many because the root is a node as well. The row with the accented letter,
    // two bytes in UTF-8, shows that text in UTF-16 is still read properly. The last row is faulty
    // but within every limit, so it must give status 2 without a warning.
    const Row rows[] = {
        {"within the limits", "", "<a" + attributeList(64) + "/>", "UTF-8", 0, ""},
        {"a declaration and a comment", "<?xml version=\"1.0\"?><!-- c -->", "", "UTF-8", 0, ""},
        {"a bare DOCTYPE", "<!DOCTYPE theme>", "", "UTF-8", 2, doctype},
        {"a DOCTYPE after a declaration", "<?xml version=\"1.0\"?>\n<!DOCTYPE theme SYSTEM \"t.dtd\">", "", "UTF-8", 2, doctype},
        {"a chain of 100 entities", chain, "&e0;", "UTF-8", 2, doctype},
        {"65 attributes", "", "<a" + attributeList(65) + "/>", "UTF-8", 2, "more than 64 attributes"},
        {"40,000 attributes", "", "<a" + attributeList(40000) + "/>", "UTF-8", 2, "more than 64 attributes"},
        {"40,000 attributes in UTF-16", "", "<a" + attributeList(40000) + "/>", "UTF-16LE", 2, "more than 64 attributes"},
        {"40,000 attributes in UTF-32", "", "<a" + attributeList(40000) + "/>", "UTF-32BE", 2, "more than 64 attributes"},
        {"a DOCTYPE in UTF-16", "<!DOCTYPE theme>", "", "UTF-16BE", 2, doctype},
        {"49,000 elements", "", QByteArray("<a/>").repeated(49000), "UTF-8", 0, ""},
        {"50,000 elements", "", QByteArray("<a/>").repeated(50000), "UTF-8", 2, "more than 50000 nodes"},
        {"2 M elements", "", QByteArray("<a/>").repeated(2000000), "UTF-8", 2, "more than 50000 nodes"},
        {"UTF-16 within the limits", "", "<a b=\"\xc3\xa9\"/>", "UTF-16LE", 0, ""},
        {"malformed, no warning", "", "<a>", "UTF-8", 2, ""},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        // Converts a document to the encoding of the row. UTF-8 text is returned as it is, without
        // a mark in front.
        const auto encoded = [&](const QByteArray& utf8) {
            if (QByteArray(row.codec) == "UTF-8")
                return utf8;
            // IgnoreHeader stops the encoder from writing a byte-order mark of its own. The mark
            // is put in front by hand on the next line, so there is exactly one, in the byte order
            // of the codec. The caller owns the encoder, hence the unique_ptr.
            std::unique_ptr<QTextEncoder> encoder(QTextCodec::codecForName(row.codec)->makeEncoder(QTextCodec::IgnoreHeader));
            return encoder->fromUnicode(QChar(0xFEFF) + QString::fromUtf8(utf8));
        };
        // The prefixes are written for a root called theme. Replacing that word makes the DOCTYPE
        // name the root of the document it precedes; the copy keeps the row itself unchanged for
        // the next file.
        const auto prefix = [&](const char* root) { return QByteArray(row.prefix).replace("theme", root); };
        QByteArray configText = minimalConfig(readerColours);
        configText.replace("<Config>", "<Config>" + row.extra);
        theme.write("theme.xml", encoded(row.prefix + "<theme><name>Limits</name>" + row.extra + "</theme>"));
        theme.write("config.xml", encoded(prefix("Config") + configText));
        theme.write("qpaletteMapping.xml", encoded(prefix("QPalette") + "<QPalette>" + row.extra +
                                                   "<ColorRole role=\"Window\"><ColorGroup group=\"Active\">#FF0000</ColorGroup>"
                                                   "</ColorRole></QPalette>"));
        // Created for each row after the files are written and just before the readers run, so the
        // list holds the messages of this row only.
        PaletraWarnings warnings;
        expectThreeReaders(theme, row.status, "Limits");
        const QStringList& seen = PaletraWarnings::messages();
        if (row.warning.isEmpty()) {
            EXPECT_TRUE(seen.isEmpty()) << seen.join('\n').toStdString();
        } else {
            // One warning for each of the three files: a reader that refused silently or warned
            // twice would change the count.
            EXPECT_EQ(seen.size(), 3) << seen.join('\n').toStdString();
            for (const QString& message : seen) {
                EXPECT_TRUE(message.contains("is refused: ")) << message.toStdString();
                EXPECT_TRUE(message.contains(QString::fromUtf8(row.warning))) << message.toStdString();
            }
        }
    }
}

// Fonts that were never set are default fonts, and setting one leaves the others alone. Ids
// outside the enumeration are accepted by every call: setting has no effect, and reading gives a
// default font or an empty name.
TEST(ThemeFont, FourFontsByIdAndNothingOutside)
{
    Ynk::ThemeFont fonts;
    const auto map = fonts.toVariantMap();
    // The keys of a map come back sorted, so the order is alphabetical and not that of the ids.
    // The extra parentheses keep the preprocessor from splitting the macro argument at the commas
    // inside the braces.
    EXPECT_EQ(map.keys(), (QStringList{"base", "large", "medium", "small"}));
    EXPECT_EQ(map.value("base").value<QFont>(), QFont());
    fonts.setFont(Ynk::ThemeFont::BaseFontId, QFont("DejaVu Sans", 12));
    EXPECT_EQ(fonts.getFont(Ynk::ThemeFont::BaseFontId).pointSize(), 12);
    EXPECT_EQ(fonts.getFont(Ynk::ThemeFont::SmallFontId), QFont());
    EXPECT_EQ(Ynk::ThemeFont::getFontName(Ynk::ThemeFont::LargeFontId), "large");
    // The value 7 lies past the four ids and -1, used below, lies before them, so both ends of the
    // range check are covered.
    const auto outside = Ynk::ThemeFont::ThemeFontId(7);
    fonts.setFont(outside, QFont("X", 30));
    EXPECT_EQ(fonts.getFont(outside), QFont());
    EXPECT_EQ(Ynk::ThemeFont::getFontName(outside), "");
    EXPECT_EQ(Ynk::ThemeFont::getFontName(Ynk::ThemeFont::ThemeFontId(-1)), "");
}

} // namespace

} // namespace ThemeReaderTests

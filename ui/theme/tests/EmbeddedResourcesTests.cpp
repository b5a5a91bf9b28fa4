// The library's embedded style sheets, icons and cursors.
#include "PaletraTestSupport.h"

#include <QDirIterator>
#include <QIcon>
#include <QImage>
#include <QImageReader>
#include <QRegularExpression>
#include <QSet>

namespace EmbeddedResourcesTests {

namespace {

using namespace PaletraTest;

// Returns bare file names without their folder, sorted so that comparisons don't depend on
// directory order. Sub-folders are not entered, and a folder that doesn't exist gives an empty
// list.
QStringList resourceFiles(const QString& folder)
{
    QStringList files;
    QDirIterator it(folder, QDir::Files);
    while (it.hasNext())
        files.append(QFileInfo(it.next()).fileName());
    files.sort();
    return files;
}

// A file that can't be opened gives an empty array, so callers notice it through their own checks:
// the style sheet test through its comment prefix, the cursor test through its minimum size.
QByteArray resource(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

TEST(EmbeddedResources, TwoStyleSheetsWithTheirRulesInOrder)
{
    EXPECT_EQ(resourceFiles(":/Ynk/Paletra/stylesheets"), (QStringList{"ItemViews.qss", "QComboBox.qss"}));
    // The declarations are selectors and properties as trimmed lines, in file order. A selector
    // that occurs twice in the sheet is listed twice.
    struct Row { const char* file; QStringList declarations; };
    const Row rows[] = {
        {"QComboBox.qss",
         {"QComboBox QAbstractItemView {", "background: @colors/BackgroundUpLevel1Color@;",
          "border: 1px solid @colors/BackgroundSubLevel1Color@;", "QComboBox QAbstractItemView {", "outline: none;",
          "QFontComboBox QAbstractItemView {", "selection-background-color: @colors/MainColor@;"}},
        {"ItemViews.qss",
         {"QAbstractItemView::item {", "min-height: 18px;", "QHeaderView {",
          "background-color: @colors/BackgroundSubLevel2Color@;", "border: none;",
          "QHeaderView::section, QTableCornerButton::section {",
          "background-color: qlineargradient(x1:0, y1:0, x2:0, y2:1, stop:0 @colors/BackgroundSubLevel1Color@, stop:1 @colors/BackgroundSubLevel2Color@);",
          "padding: 1ex;", "border-left: none;", "border-right: 1px solid @colors/BackgroundUpLevel1Color@;",
          "border-top: none;", "border-bottom: 1px solid @colors/BackgroundSubLevel2Color@;",
          "QHeaderView::section:disabled, QTableCornerButton::section:disabled {",
          "border-right: 1px solid @colors/BackgroundSubLevel2Color@;",
          "border-bottom: 1px solid @colors/BackgroundSubLevel2Color@;", "QHeaderView::section:disabled {",
          "background-color: transparent;", "QTableCornerButton::section:disabled {",
          "background-color: @colors/BackgroundSubLevel2Color@;"}},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.file);
        const QString text = QString::fromUtf8(resource(QString(":/Ynk/Paletra/stylesheets/") + row.file));
        EXPECT_TRUE(text.startsWith("/*"));
        QStringList lines;
        // Everything up to the end of the leading comment is cut off; the 2 skips the characters
        // of the comment's end mark.
        const QString body = text.mid(text.indexOf("*/") + 2);
        for (const QString& line : body.split('\n')) {
            const QString trimmed = line.trimmed();
            // Blank lines and lone closing braces are dropped, so indentation and spacing may
            // change freely while a reordered, added or missing rule fails.
            if (!trimmed.isEmpty() && trimmed != "}")
                lines.append(trimmed);
        }
        EXPECT_EQ(lines, row.declarations);
    }
}

TEST(EmbeddedResources, IconsHaveTheirSizesAndColours)
{
    application();
    const QStringList files = resourceFiles(":/Icons");
    // The count is exact: adding or removing an embedded icon means changing this number.
    EXPECT_EQ(files.size(), 471);
    struct SizeRow { const char* name; QSize size; };
    for (const SizeRow& row : {SizeRow{"logo", {182, 22}}, SizeRow{"experiment.cell.32x", {32, 32}},
                               SizeRow{"action.user.circular.24x", {24, 24}}, SizeRow{"chevron.right", {16, 16}},
                               SizeRow{"treeview.stack.layer.registred", {16, 16}}}) {
        SCOPED_TRACE(row.name);
        // The reader reports the default size of the SVG without rendering it.
        EXPECT_EQ(QImageReader(QString(":/Icons/") + row.name + ".svg").size(), row.size);
    }
    // Icons allowed to have several colours. The alternatives carry their own anchors: the first
    // accepts any name ending in ".colored", such as "status.info.circular.colored", while others
    // fix the start or the whole name.
    const QRegularExpression multiColoured(
        "\\.colored$|^action\\.color\\.wheel|^geometry\\.(cone|sphere)$|^microscopy\\.(eds|fib|fib\\.multi)$|"
        "^status\\.unknown\\.(selected\\.)?circular$|^tool\\.colormap\\.variant$|^treeview\\..*\\.(acquired|registred)$|"
        "^view\\.orthoslices|^viewer\\.layout\\.active\\.single$");
    const QRgb ink = QColor("#DDE3E8").rgba();
    for (const QString& file : files) {
        // Only the last suffix is removed, so "chevron.right.svg" becomes "chevron.right";
        // baseName() would stop at the first dot and leave "chevron".
        const QString name = QFileInfo(file).completeBaseName();
        SCOPED_TRACE(name.toStdString());
        QImageReader reader(":/Icons/" + file);
        const QSize size = reader.size();
        // Drawing enlarged gives thin strokes an interior free of antialiasing. A 16 by 16 icon is
        // rendered at 256 by 256, and other shapes keep their proportions within that square.
        reader.setScaledSize(size.scaled(256, 256, Qt::KeepAspectRatio));
        const QImage image = reader.read().convertToFormat(QImage::Format_ARGB32);
        // The fatal form is needed, because the pixel statistics below mean nothing for an image
        // that failed to load.
        ASSERT_FALSE(image.isNull());
        QSet<QRgb> opaque;
        int inkPixels = 0;
        for (int y = 0; y < image.height(); ++y)
            for (int x = 0; x < image.width(); ++x) {
                const QRgb p = image.pixel(x, y);
                // Translucent edge pixels are left out, since their stored colour may be rounded;
                // only fully opaque ones count as colours of the icon.
                if (qAlpha(p) == 255)
                    opaque.insert(p);
                // The comparison includes alpha, so only opaque pixels of exactly the drawing
                // colour add one.
                inkPixels += p == ink;
            }
        if (multiColoured.match(name).hasMatch()) {
            // A listed icon must really show at least two opaque colours, which keeps the pattern
            // from covering single-colour icons.
            EXPECT_GE(opaque.size(), 2);
        } else {
            EXPECT_GT(inkPixels, 100); // interior pixels keep the drawing colour
            // One colour only: opaque pixels where antialiased edges overlap may round by one.
            for (const QRgb p : opaque)
                EXPECT_TRUE(std::abs(qRed(p) - qRed(ink)) <= 2 && std::abs(qGreen(p) - qGreen(ink)) <= 2 &&
                            std::abs(qBlue(p) - qBlue(ink)) <= 2)
                    << QColor(p).name().toStdString();
        }
    }
}

TEST(EmbeddedResources, CursorsAreWindowsCursorFilesWithTheirHotSpots)
{
    application();
    struct Row { const char* name; int x, y; };
    const Row rows[] = {
        {"_blank", 15, 15}, {"action.add", 15, 16}, {"action.delete", 15, 16}, {"action.rotate.clockwise", 16, 15},
        {"hand.grab", 9, 10}, {"hand.pan", 15, 16}, {"pick.circle", 4, 1}, {"pick.contrast", 4, 1},
        {"pick.lasso", 4, 1}, {"pick.lasso.minus", 4, 1}, {"pick.lasso.plus", 4, 1}, {"pick.mangicwand", 4, 1},
        {"pick.neighborhood", 4, 1}, {"pick.plus", 4, 1}, {"select.grid", 15, 15}, {"select.image", 15, 15},
        {"select.rectangle", 15, 15}, {"tool.blow", 15, 16}, {"tool.brush", 1, 22}, {"tool.camera", 18, 20},
        {"tool.eraser", 4, 19}, {"tool.magnify", 14, 13}, {"tool.pen", 1, 22}, {"viewer.interact", 8, 3},
        {"viewer.navigate", 15, 15}, {"viewer.pan", 15, 15}, {"viewer.zoom.z", 16, 16},
    };
    // Together with the loop, which needs a readable file for each row, the equal count shows that
    // no cursor file lacks a row. The filter ignores other file types in the folder.
    EXPECT_EQ(resourceFiles(":/Cursors").filter(QRegularExpression("\\.cur$")).size(), int(std::size(rows)));
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        const QByteArray data = resource(QString(":/Cursors/") + row.name + ".cur");
        // 22 bytes are the 6-byte file header plus one 16-byte directory entry. The check is fatal
        // because the reads below go up to byte 13.
        ASSERT_GE(data.size(), 22);
        // Reads a little-endian 16-bit value. The casts to quint8 stop bytes from 128 up being
        // sign-extended; the bytes 0x0F 0x00 give 15.
        const auto word = [&data](int at) { return int(quint8(data[at])) | (int(quint8(data[at + 1])) << 8); };
        // Type 2 marks a cursor; an icon file has 1 here and uses the same layout.
        EXPECT_EQ(word(2), 2);
        // The number of images in the file; the checks below read the directory entry of the first
        // one.
        EXPECT_EQ(word(4), QString(row.name) == "hand.grab" ? 2 : 1);
        EXPECT_EQ(quint8(data[6]), 32);
        EXPECT_EQ(quint8(data[7]), 32);
        // In a cursor's directory entry these two words are the hot spot, counted from the top
        // left corner.
        EXPECT_EQ(word(10), row.x);
        EXPECT_EQ(word(12), row.y);
        // Naming the format makes the data go through the cursor decoder, so this also proves that
        // the pixels can be read, not just the header.
        const QImage image = QImage::fromData(data, "cur");
        EXPECT_EQ(image.size(), QSize(32, 32));
    }
}

} // namespace

} // namespace EmbeddedResourcesTests

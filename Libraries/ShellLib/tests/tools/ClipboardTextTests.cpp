#include "ClipboardText.h"
#include "ToolsTestApp.h"

#include <QClipboard>
#include <QGuiApplication>
#include <QMimeData>
#include <QTextDocument>

#include <gtest/gtest.h>

namespace ClipboardTextTests {

using Qyr::Oskel::Utils::CopyHtmlToClipboard;
using Qyr::Oskel::Utils::HtmlToPlainText;

struct Case {
    const char* what;
    QString html;
    QString text;
};

TEST(HtmlToPlainText, ConvertsTableShapedHtml)
{
    const std::vector<Case> cases = {
        {"header and value row",
         "<html><body><table width=\"100%\">\n<tr><th align=\"left\" colspan=\"2\">Optics</th></tr>\n"
         "<tr><td>Mode</td><td>ZIV</td></tr>\n</table>\n</body></html>",
         "Optics\nMode\tZIV\n"},
        {"no body tag", "<table><tr><td>A</td><td>1</td></tr></table>", "A\t1\n"},
        {"empty", "", ""},
        {"line break inside a value", "<body><table><tr><td>Lens</td><td>a<br />b</td></tr></table></body>",
         "Lens\ta\nb\n"},
        {"two header rows", "<body><table><tr><th>One</th></tr><tr><th>Two</th></tr></table></body>", "One\nTwo\n"},
        {"table without rows", "<body><table width=\"100%\">\n</table>\n</body>", ""},
        {"minimal paragraph match keeps the text", "<body><p align=\"left\">kept</p><p>too</p></body>", "kepttoo"},
        {"indentation", "<body><table><tr><td>&nbsp;&nbsp;&nbsp;Sub</td><td>2</td></tr></table></body>", "   Sub\t2\n"},
        {"other tags stay", "<body><table><tr><td><b>X</b></td><td>1</td></tr></table></body>", "<b>X</b>\t1\n"},
        {"rows split over lines", "<body><table><tr>\n<td>N</td>\n<td>V</td></tr></table></body>", "N\tV\n"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(HtmlToPlainText(c.html), c.text) << c.what;
}

TEST(HtmlToPlainText, ConvertsQtsOwnExportOfATable)
{
    QTextDocument document;
    document.setHtml("<table><tr><th colspan=\"2\">Optics</th></tr><tr><td>Mode</td><td>ZIV</td></tr></table>");
    const QString text = HtmlToPlainText(document.toHtml());
    EXPECT_TRUE(text.contains("Mode\tZIV\n")) << text.toStdString();
    EXPECT_FALSE(text.contains("<tr")) << text.toStdString();
    EXPECT_FALSE(text.contains("<body")) << text.toStdString();
}

TEST(CopyHtmlToClipboard, PutsHtmlAndPlainTextOnTheClipboard)
{
    ToolsTestApp::Instance();
    for (const QString& html : {QString("<body><table><tr><td>Mode</td><td>ZIV</td></tr></table></body>"), QString()})
    {
        CopyHtmlToClipboard(html);
        const QMimeData* data = QGuiApplication::clipboard()->mimeData(QClipboard::Clipboard);
        ASSERT_NE(data, nullptr);
        EXPECT_EQ(data->html(), html);
        EXPECT_EQ(data->text(), HtmlToPlainText(html));
    }
}

} // namespace ClipboardTextTests

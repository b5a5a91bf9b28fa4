/*
 * Puts HTML on the clipboard together with a plain text version, which is made by deleting or
 * replacing tags one pattern after another, not by parsing the markup.
 */
#include "ClipboardText.h"

#include <QClipboard>
#include <QGuiApplication>
#include <QMimeData>
#include <QRegExp>

namespace Qyr::Oskel::Utils {

namespace ClipboardTextDetail {

// Every pattern matches minimally, case-sensitively, in the default syntax.
QRegExp Minimal(const QString& pattern)
{
    QRegExp expression(pattern, Qt::CaseSensitive, QRegExp::RegExp);
    // Without minimal matching, the ".*" in a pattern such as "<p.*>" would run on to the last ">"
    // and take the text between the tags with it.
    expression.setMinimal(true);
    return expression;
}

const QString Indentation = QString::fromStdWString(L"&nbsp;&nbsp;&nbsp;");

} // namespace ClipboardTextDetail

void CopyHtmlToClipboard(const QString& html)
{
    auto* data = new QMimeData();
    data->setHtml(html);
    data->setText(HtmlToPlainText(html));
    // The clipboard takes ownership of the data object, so it is not deleted here.
    QGuiApplication::clipboard()->setMimeData(data, QClipboard::Clipboard);
}

QString HtmlToPlainText(const QString& html)
{
    using ClipboardTextDetail::Minimal;
    QString text = html;
    // Done first, so that the line breaks in the result come only from the replacements below.
    text.remove(QStringLiteral("\n"), Qt::CaseSensitive);
    text.remove(Minimal(QStringLiteral("^.*<body.*>")));
    text.remove(Minimal(QStringLiteral("</body>.*$")));
    text.remove(Minimal(QStringLiteral("<p.*>")));
    text.remove(Minimal(QStringLiteral("</p>")));
    text.remove(Minimal(QStringLiteral("<span.*>")));
    text.remove(Minimal(QStringLiteral("</span>")));
    text.remove(Minimal(QStringLiteral("<font.*>")));
    text.remove(Minimal(QStringLiteral("</font>")));
    text.replace(Minimal(QStringLiteral("<br\\s*/>")), QStringLiteral("\n"));
    text.replace(ClipboardTextDetail::Indentation, QStringLiteral("   "), Qt::CaseSensitive);
    text.remove(Minimal(QStringLiteral("<table.*>")));
    text.remove(Minimal(QStringLiteral("</table>")));
    text.remove(Minimal(QStringLiteral("<tr><th.*>")));
    text.replace(Minimal(QStringLiteral("</th></tr>")), QStringLiteral("\n"));
    // "<tr><td>a</td><td>b</td></tr>" loses its opening here, then its end becomes a line break
    // and the inner cell border a tab, giving "a", tab, "b", line break.
    text.remove(Minimal(QStringLiteral("<tr><td.*>")));
    text.replace(Minimal(QStringLiteral("</td></tr>")), QStringLiteral("\n"));
    text.replace(Minimal(QStringLiteral("</td><td>")), QStringLiteral("\t"));
    return text;
}

} // namespace Qyr::Oskel::Utils

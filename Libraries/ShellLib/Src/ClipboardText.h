#pragma once
// The clipboard data of copied HTML: the HTML itself and a plain-text rendering of it (one line
// per table row, cells separated by tabs). The conversion targets the table-shaped rich text that
// Qt's text views export; other HTML passes through partly converted.

#include "ShellLibExport.h"

#include <QString>

namespace Qyr::Oskel::Utils {

// Puts the HTML and its plain text on the application clipboard.
SHELLLIB_EXPORT void CopyHtmlToClipboard(const QString& html);
// The plain text of table-shaped HTML.
SHELLLIB_EXPORT QString HtmlToPlainText(const QString& html);

} // namespace Qyr::Oskel::Utils

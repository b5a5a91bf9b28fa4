#pragma once
// The four fonts of a theme (small, base, medium, large) and their labels in the theme variable map.

#include "Paletra/PaletraExport.h"

#include <QFont>
#include <QMap>
#include <QString>
#include <QVariant>
#include <QVector>

#include <vector>

namespace Ynk {

class PALETRA_EXPORT ThemeFont
{
public:
    enum ThemeFontId {
        SmallFontId = 0,
        BaseFontId = 1,
        MediumFontId = 2,
        LargeFontId = 3,
    };

    ThemeFont();
    ThemeFont(const ThemeFont&) = default;
    ThemeFont(ThemeFont&&) noexcept = default;
    ThemeFont& operator=(const ThemeFont&) = default;
    ThemeFont& operator=(ThemeFont&&) noexcept = default;
    ~ThemeFont() = default;

    // An id outside the four gives a default font; setFont with such an id does nothing.
    QFont getFont(ThemeFontId id) const;
    void setFont(ThemeFontId id, const QFont& font);
    // The label of an id ("small", "base", "medium", "large"); empty for an id outside the four.
    static QString getFontName(ThemeFontId id);
    QMap<QString, QVariant> toVariantMap() const;

private:
    static const std::vector<QString>& getFontsLabels();

    QVector<QFont> fonts;
};

} // namespace Ynk

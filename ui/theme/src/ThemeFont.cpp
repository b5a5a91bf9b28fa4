/*
 * Keeps four fonts, from small to large, in a vector indexed by font id. Reading with an id out of
 * range gives a default font or an empty name, and writing with one does nothing.
 */
#include "Paletra/ThemeFont.h"

namespace Ynk {

namespace {

bool isThemeFontId(int id)
{
    return id >= ThemeFont::SmallFontId && id <= ThemeFont::LargeFontId;
}

} // namespace

ThemeFont::ThemeFont()
    : fonts(4)
{
}

QFont ThemeFont::getFont(ThemeFontId id) const
{
    return isThemeFontId(id) ? fonts.at(id) : QFont();
}

void ThemeFont::setFont(ThemeFontId id, const QFont& font)
{
    if (isThemeFontId(id))
        fonts[id] = font;
}

QString ThemeFont::getFontName(ThemeFontId id)
{
    return isThemeFontId(id) ? getFontsLabels().at(size_t(id)) : QString();
}

const std::vector<QString>& ThemeFont::getFontsLabels()
{
    // The order must follow the ids, because getFontName() uses the id as the index.
    static const std::vector<QString> labels{"small", "base", "medium", "large"};
    return labels;
}

QMap<QString, QVariant> ThemeFont::toVariantMap() const
{
    QMap<QString, QVariant> map;
    for (const ThemeFontId id : {SmallFontId, BaseFontId, MediumFontId, LargeFontId})
        map.insert(getFontName(id), QVariant::fromValue(getFont(id)));
    return map;
}

} // namespace Ynk

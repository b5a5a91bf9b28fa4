/*
 * Expands one base colour into four curve colours and allots palette colours to spectra. The two
 * classes do not call each other: a caller requests a colour, keeps its position in the
 * SpectrumColor and later hands that position back to ReleaseColor. This works because palette
 * entries are never removed or reordered, only marked as used or free. When no entry is free, the
 * palette grows by a colour computed from all its entries.
 */
#include "Spectra/SpectrumColor.h"

#include <QColor>

#include <array>
#include <cmath>

namespace Qyr::Oskel::DataModel {

namespace SpectrumColorDetail {

Imaging::rgba_type<int> ToInt(const SpectrumColor::Rgba& c)
{
    return {c.r, c.g, c.b, c.a};
}

SpectrumColor::Rgba WithAlpha(const SpectrumColor::Rgba& c, int alpha)
{
    return {c.r, c.g, c.b, static_cast<unsigned char>(alpha)};
}

struct Point {
    float r, g, b;
};

float Distance(const Point& a, const Point& b)
{
    const float dr = a.r - b.r;
    const float dg = a.g - b.g;
    const float db = a.b - b.b;
    return std::sqrt(dr * dr + dg * dg + db * db);
}

} // namespace SpectrumColorDetail

SpectrumColor::SpectrumColor()
    : m_measured{0, 0, 0, 255}, m_background{0, 0, 0, 255}, m_modeled{0, 0, 0, 255}, m_residual{0, 0, 0, 255}
{
}

// The position in the manager is left alone, so recolouring does not change which palette entry is
// released later.
void SpectrumColor::SetColor(const Rgba& color)
{
    const int solid = GetAlphaFromPercent(80.0f);
    m_measured = SpectrumColorDetail::WithAlpha(color, solid);
    m_background = SpectrumColorDetail::WithAlpha(color, solid);
    m_modeled = SpectrumColorDetail::WithAlpha(color, solid);
    m_residual = SpectrumColorDetail::WithAlpha(color, GetAlphaFromPercent(60.0f));
}

void SpectrumColor::SetColor(const QColor& color)
{
    SetColor(toImagingRgbaInt(color));
}

Imaging::rgba_type<int> SpectrumColor::iGetMeasuredColor() const { return SpectrumColorDetail::ToInt(m_measured); }
Imaging::rgba_type<int> SpectrumColor::iGetBackgroundColor() const { return SpectrumColorDetail::ToInt(m_background); }
Imaging::rgba_type<int> SpectrumColor::iGetModeledColor() const { return SpectrumColorDetail::ToInt(m_modeled); }
Imaging::rgba_type<int> SpectrumColor::iGetResidualColor() const { return SpectrumColorDetail::ToInt(m_residual); }

// Keep percent within 0 to 100. The result is not clamped and WithAlpha narrows it to 8 bits, so
// 120 would give 306 and end as 50.
int SpectrumColor::GetAlphaFromPercent(float percent)
{
    return static_cast<int>(percent * 255.0f / 100.0f);
}

QColor SpectrumColor::toQColor(const Rgba& color)
{
    return QColor(color.r, color.g, color.b, color.a);
}

SpectrumColor::Rgba SpectrumColor::toImagingRgbaInt(const QColor& color)
{
    return {static_cast<unsigned char>(color.red()), static_cast<unsigned char>(color.green()),
            static_cast<unsigned char>(color.blue()), static_cast<unsigned char>(color.alpha())};
}

SpectrumColorManager::SpectrumColorManager(std::vector<Rgba> colors)
{
    m_palette.reserve(colors.size());
    for (const Rgba& color : colors)
        m_palette.push_back({color, false});
}

SpectrumColorManager::Rgba SpectrumColorManager::RequestNextColor()
{
    if (m_palette.empty()) {
        m_palette.push_back({DefaultSpectrumColors().front(), true});
        m_currentIndex = 0;
        return m_palette.front().color;
    }
    // The search starts at the front each time, so a released colour is reused before later ones:
    // with 0, 1 and 2 in use, releasing 1 makes 1 the next position handed out.
    for (std::size_t i = 0; i < m_palette.size(); ++i) {
        if (!m_palette[i].inUse) {
            m_palette[i].inUse = true;
            m_currentIndex = static_cast<std::int32_t>(i);
            return m_palette[i].color;
        }
    }
    // The new colour is appended as a normal entry, so after its release it can be handed out
    // again like the others.
    const Rgba color = MostDifferentColorRGB(m_palette);
    m_palette.push_back({color, true});
    m_currentIndex = static_cast<std::int32_t>(m_palette.size() - 1);
    return color;
}

void SpectrumColorManager::ReleaseColor(int position)
{
    if (position < 0 || static_cast<std::size_t>(position) >= m_palette.size())
        return;
    // The colour and the current index stay, so GetCurrentColor still returns this colour if it
    // was the last one handed out.
    m_palette[static_cast<std::size_t>(position)].inUse = false;
}

SpectrumColorManager::Rgba SpectrumColorManager::GetCurrentColor() const
{
    if (m_currentIndex < 0 || static_cast<std::size_t>(m_currentIndex) >= m_palette.size())
        return {0, 0, 0, 0};
    return m_palette[static_cast<std::size_t>(m_currentIndex)].color;
}

int SpectrumColorManager::GetNumberOfColorsUsed() const
{
    int used = 0;
    for (const auto& element : m_palette)
        used += element.inUse ? 1 : 0;
    return used;
}

SpectrumColorManager::Rgba SpectrumColorManager::MostDifferentColorRGB(const std::vector<Rgba>& colors)
{
    using SpectrumColorDetail::Point;
    // Besides giving a fallback, this keeps size() - 1 in the pair loop below from wrapping
    // around.
    if (colors.empty())
        return DefaultSpectrumColors().front();

    // Channels are scaled to 0 to 1 to match the cube corners; alpha plays no part in the
    // distance.
    std::vector<Point> given;
    given.reserve(colors.size());
    for (const Rgba& c : colors)
        given.push_back({c.r / 255.0f, c.g / 255.0f, c.b / 255.0f});

    std::vector<Point> candidates{{1, 1, 1}, {1, 1, 0}, {1, 0, 1}, {1, 0, 0},
                                  {0, 1, 1}, {0, 1, 0}, {0, 0, 1}, {0, 0, 0}};
    // Visits each pair once, so 14 colours add 91 midpoints to the 8 corners. A single colour has
    // no pair and leaves just the corners.
    for (std::size_t i = given.size() - 1; i >= 1; --i) {
        for (std::size_t j = i; j-- > 0;) {
            candidates.push_back({(given[i].r + given[j].r) / 2.0f, (given[i].g + given[j].g) / 2.0f,
                                  (given[i].b + given[j].b) / 2.0f});
        }
    }

    Point best = candidates.front();
    float bestScore = -1.0f;
    for (const Point& candidate : candidates) {
        // Starts above the longest possible distance, the cube diagonal of about 1.73, so the
        // first comparison always lowers it. The score ends as the distance to the nearest given
        // colour.
        float score = 2.0f;
        for (const Point& colour : given) {
            score = std::min(score, SpectrumColorDetail::Distance(candidate, colour));
            if (score < bestScore)
                break;   // this candidate cannot win any more
        }
        // Equal scores replace the best. For black and white given, six corners score 1 and the
        // grey midpoint about 0.87; blue is the last of the six, so the result is 0, 0, 255.
        if (score >= bestScore) {
            bestScore = score;
            best = candidate;
        }
    }
    // The casts truncate: the midpoint of 0 and 255 is 127.5 and becomes 127.
    return {static_cast<unsigned char>(best.r * 255.0f), static_cast<unsigned char>(best.g * 255.0f),
            static_cast<unsigned char>(best.b * 255.0f), 255};
}

// The usage flags are dropped, so free entries count as colours to keep away from too.
SpectrumColorManager::Rgba SpectrumColorManager::MostDifferentColorRGB(const std::vector<ColorElement>& elements)
{
    std::vector<Rgba> colors;
    colors.reserve(elements.size());
    for (const auto& element : elements)
        colors.push_back(element.color);
    return MostDifferentColorRGB(colors);
}

std::vector<SpectrumColorManager::Rgba> SpectrumColorManager::DefaultSpectrumColors()
{
    // The order matters: a manager built from this list hands the colours out in it, and the first
    // one is the fallback for an empty palette.
    static constexpr std::array<std::array<unsigned char, 3>, 14> table{{
        {0, 150, 50}, {222, 0, 0}, {0, 128, 255}, {0, 0, 0}, {236, 90, 35}, {215, 20, 150}, {102, 204, 255},
        {153, 51, 51}, {153, 255, 51}, {255, 80, 255}, {153, 204, 204}, {175, 75, 255}, {172, 172, 172},
        {255, 204, 51},
    }};
    std::vector<Rgba> colors;
    colors.reserve(table.size());
    for (const auto& c : table)
        colors.push_back({c[0], c[1], c[2], 255});
    return colors;
}

} // namespace Qyr::Oskel::DataModel

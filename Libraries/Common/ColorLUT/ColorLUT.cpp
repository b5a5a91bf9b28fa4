/*
 * Turns a colour table value into a list of RGBA entries. StopGradient interpolates between lists
 * of stops and Cubehelix evaluates a formula; BuildPalettes runs both once during static
 * initialisation and keeps the results in a constant map. GetPalette then either copies a palette
 * from that map or, for a single-colour table, computes a fresh ramp with the same interpolation.
 * Code in the static initialisers of other source files must not rely on the map being built
 * already, because the language does not fix that order.
 */
#include "ColorLUT/ColorLUT.h"
#include "Diagnostics/LibraryTexts.h"

#include <algorithm>
#include <cmath>
#include <numbers>
#include <stdexcept>

namespace Qyr::Oskel::Types {

namespace {

using Entry = ColorLUT::Entry;

// One point of a gradient, at a position from 0 to 1. The segment before it runs towards in, and
// the segment after it starts from out. Different values give a hard edge at the stop, equal
// values a continuous transition.
struct Stop {
    double position;
    Entry in;
    Entry out;
};

constexpr Entry Opaque(unsigned char r, unsigned char g, unsigned char b)
{
    return Entry{r, g, b, 255};
}

const Entry Black = Opaque(0, 0, 0);
const Entry White = Opaque(255, 255, 255);

// Linear segments between stops; each channel runs from the running colour towards the stop's
// incoming colour plus one, truncated, so that a rising channel reaches its target in the segment.
std::vector<Entry> StopGradient(std::size_t count, const std::vector<Stop>& stops)
{
    // Entries that no segment covers stay fully transparent black, so a list whose last stop lies
    // below 1.0 leaves a transparent tail.
    std::vector<Entry> palette(count, Entry{0, 0, 0, 0});
    if (stops.empty())
        return palette;
    // A first stop at 0.0 gives an empty segment and only supplies the start colour. With a first
    // stop further on, the stretch before it would begin at that stop's out colour.
    Entry running = stops.front().out;
    double runningPosition = 0.0;
    const auto channel = [](double p, double q, std::size_t k, std::size_t n) {
        // Since k stays below n, the value stays below q + 1 and fits a byte. From 0 to 255 over
        // 256 entries, entry k is 256 * k / 256 = k; a constant 255 gives 255 plus a fraction,
        // which truncates back to 255.
        return static_cast<unsigned char>(std::trunc(p + (q + 1 - p) * static_cast<double>(k) / static_cast<double>(n)));
    };
    for (const Stop& stop : stops) {
        // Both ends are truncated the same way, so each segment starts at the index where the last
        // one ended, with no gap or overlap. With 4096 entries, stops at 0.2 and 0.4 give 819 and
        // 1638.
        const auto start = static_cast<std::size_t>(std::trunc(static_cast<double>(count) * runningPosition));
        const auto end = static_cast<std::size_t>(std::trunc(static_cast<double>(count) * stop.position));
        // This also keeps n above zero for the division in channel and stops the unsigned
        // subtraction from wrapping when positions do not rise.
        if (end > start) {
            const std::size_t n = end - start;
            // The second condition keeps the writes inside the palette if a stop lies beyond 1.0.
            for (std::size_t k = 0; k < n && start + k < count; ++k) {
                palette[start + k] = Entry{channel(running.r, stop.in.r, k, n), channel(running.g, stop.in.g, k, n),
                                           channel(running.b, stop.in.b, k, n), channel(running.a, stop.in.a, k, n)};
            }
        }
        // The next segment starts from the exact out colour rather than from the last interpolated
        // entry, so rounding does not build up from stop to stop.
        running = stop.out;
        runningPosition = stop.position;
    }
    return palette;
}

std::vector<Entry> SingleColorRamp(Imaging::rgb_type<unsigned char> color)
{
    const Entry target = Opaque(color.r, color.g, color.b);
    // The last of the 256 entries is the colour itself: for a channel of 200 it is 201 * 255 / 256
    // = 200.2, truncated to 200.
    return StopGradient(256, {{0.0, Black, Black}, {1.0, target, target}});
}

const std::vector<Stop>& FireStops()
{
    static const std::vector<Stop> stops{{0.0, Black, Black},
                                         {0.2, Opaque(128, 0, 128), Opaque(128, 0, 128)},
                                         {0.4, Opaque(255, 0, 0), Opaque(255, 0, 0)},
                                         {0.6, Opaque(255, 165, 0), Opaque(255, 165, 0)},
                                         {0.8, Opaque(255, 255, 0), Opaque(255, 255, 0)},
                                         {1.0, White, White}};
    return stops;
}

const std::vector<Stop>& SpectrumStops()
{
    static const std::vector<Stop> stops{{0.0, Opaque(255, 0, 0), Opaque(255, 0, 0)},
                                         {1.0 / 6, Opaque(255, 255, 0), Opaque(255, 255, 0)},
                                         {1.0 / 3, Opaque(0, 255, 0), Opaque(0, 255, 0)},
                                         {1.0 / 2, Opaque(0, 255, 255), Opaque(0, 255, 255)},
                                         {2.0 / 3, Opaque(0, 0, 255), Opaque(0, 0, 255)},
                                         {5.0 / 6, Opaque(255, 0, 255), Opaque(255, 0, 255)},
                                         {1.0, Opaque(255, 0, 0), Opaque(255, 0, 0)}};
    return stops;
}

const std::vector<Stop>& TemperatureStops()
{
    static const std::vector<Stop> stops{{0.0, Black, Black},
                                         {0.2, Opaque(0, 0, 255), Opaque(0, 0, 255)},
                                         {0.4, Opaque(0, 255, 0), Opaque(0, 255, 0)},
                                         {0.6, Opaque(255, 0, 0), Opaque(255, 0, 0)},
                                         {0.8, Opaque(255, 255, 0), Opaque(255, 255, 0)},
                                         {1.0, White, White}};
    return stops;
}

const std::vector<Stop>& ThresholdStops()
{
    // The inner stops arrive in a colour and leave in black, which makes three separate ramps. Of
    // 4096 entries, 1364 is full red and 1365 is black again, where the green ramp begins.
    static const std::vector<Stop> stops{{0.0, Black, Black},
                                         {1.0 / 3, Opaque(255, 0, 0), Black},
                                         {2.0 / 3, Opaque(0, 255, 0), Black},
                                         {1.0, Opaque(0, 0, 255), Opaque(0, 0, 255)}};
    return stops;
}

// The cubehelix scheme with start 0.5, rotations -1.5, hue 1 and gamma 1.
std::vector<Entry> Cubehelix(std::size_t count)
{
    std::vector<Entry> palette(count);
    const auto toByte = [](double v) {
        // Clamping comes before the cast because converting a double outside the range of the byte
        // type is undefined behaviour.
        return static_cast<unsigned char>(std::clamp(std::round(v * 255.0), 0.0, 255.0));
    };
    for (std::size_t i = 0; i < count; ++i) {
        const double lambda = static_cast<double>(i) / static_cast<double>(count);
        // The constant 7/6 is start / 3 + 1 with start 0.5, and -1.5 is the number of rotations.
        const double phi = 2 * std::numbers::pi * (7.0 / 6.0 - 1.5 * lambda);
        // The colour amplitude is zero at lambda 0, so the first entry is pure black. Halfway, at
        // entry 2048 of 4096, lambda is 0.5, a is 0.125 and phi is 150 degrees, which gives (160,
        // 121, 73).
        const double a = lambda * (1 - lambda) / 2;
        const double c = std::cos(phi);
        const double s = std::sin(phi);
        palette[i] = Entry{toByte(lambda + a * (-0.14861 * c + 1.78277 * s)),
                           toByte(lambda + a * (-0.29227 * c - 0.90649 * s)),
                           toByte(lambda + a * (1.97294 * c)), 255};
    }
    return palette;
}

std::map<ColorLutType, std::vector<Entry>> BuildPalettes()
{
    // Every enumerator of ColorLutType needs an entry here, or GetPalette throws for it. Grayscale
    // has 256 entries and the others 4096, so users must go by the size of the vector.
    std::map<ColorLutType, std::vector<Entry>> palettes;
    auto grayscale = SingleColorRamp({255, 255, 255});
    auto cubehelix = Cubehelix(4096);
    auto fire = StopGradient(4096, FireStops());
    auto spectrum = StopGradient(4096, SpectrumStops());
    auto temperature = StopGradient(4096, TemperatureStops());
    auto threshold = StopGradient(4096, ThresholdStops());
    palettes.emplace(ColorLutType::Grayscale, std::move(grayscale));
    palettes.emplace(ColorLutType::Cubehelix, std::move(cubehelix));
    palettes.emplace(ColorLutType::Fire, std::move(fire));
    palettes.emplace(ColorLutType::Spectrum, std::move(spectrum));
    palettes.emplace(ColorLutType::Temperature, std::move(temperature));
    palettes.emplace(ColorLutType::Threshold, std::move(threshold));
    return palettes;
}

// Built while the library loads; only read afterwards.
const std::map<ColorLutType, std::vector<Entry>> g_palettes = BuildPalettes();

} // namespace

const std::map<ColorLutType, std::wstring> ColorLUT::NamesMap{
    {ColorLutType::Grayscale, L"Grayscale"}, {ColorLutType::Cubehelix, L"Cubehelix"},
    {ColorLutType::Fire, L"Fire"},           {ColorLutType::Spectrum, L"Spectrum"},
    {ColorLutType::Threshold, L"Threshold"}, {ColorLutType::Temperature, L"Temperature"}};

ColorLUT::ColorLUT() = default;

ColorLUT::ColorLUT(ColorLutType type)
    : type(type)
{
}

// The type is set to Grayscale although it does not describe the table; with one fixed value, two
// tables of the same colour compare equal.
ColorLUT::ColorLUT(Imaging::rgb_type<unsigned char> color)
    : color(color)
    , fromSingleColor(true)
    , type(ColorLutType::Grayscale)
{
}

bool ColorLUT::operator==(const ColorLUT& other) const
{
    if (fromSingleColor != other.fromSingleColor || type != other.type)
        return false;
    // The colour counts only for single-colour tables, so a leftover colour in a built-in table
    // does not make it unequal.
    return !fromSingleColor || color == other.color;
}

bool ColorLUT::operator!=(const ColorLUT& other) const
{
    return !(*this == other);
}

std::optional<ColorLutType> ColorLUT::GetColorLutType() const
{
    // The stored type is only a placeholder for a single-colour table, so it is withheld here.
    if (fromSingleColor)
        return std::nullopt;
    return type;
}

bool ColorLUT::IsFromSingleColor() const
{
    return fromSingleColor;
}

std::vector<ColorLUT::Entry> ColorLUT::GetPalette() const
{
    if (fromSingleColor)
        return SingleColorRamp(color);
    // The enum has a fixed underlying type and can hold any 32-bit value, for example one cast
    // from stored data, so the lookup can miss. The throw must not return, because the end
    // iterator would be dereferenced next.
    const auto found = g_palettes.find(type);
    if (found == g_palettes.end())
        Qyr::Oskel::Exception::ThrowInvalidMapKey();
    return found->second;
}

} // namespace Qyr::Oskel::Types

#pragma once
// The unit of a recorded pixel size and what a turn does to a pixel: one reading of the unit
// texts for every reader of a pixel size (writers of files, figures, profiles, plots, the
// geometry filters), so that a size recorded in nm or 1/nm is never taken for one in m.
//
// - Lengths: "m" and its prefixes "mm", "um" (also with the micro sign or the Greek mu), "nm",
//   "pm", and the angstrom "A" (also "Å"). An empty text is metres (the record's default).
// - Reciprocal lengths (frequency steps of a transform): a length in any of the common forms of a
//   reciprocal: "1/nm", "nm^-1", "nm-1", "nm^(-1)", with raised signs "nm⁻¹" or "nmˉ¹" (the
//   display form of this system's unit texts), also with a minus sign (U+2212). The reciprocal of
//   a reciprocal is a length again ("1/nm^-1" is nm).
// - Blanks around the text and around "/" are left out; anything else ("px", "eV", "nm^-2", a
//   typo) is unknown: no length at all, never metres.
// Texts are UTF-8 (narrow) or UTF-32 (wide). Header only.

#include <algorithm>
#include <cmath>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

namespace Qyr::Imaging::PixelUnits {

enum class Dimension { Unknown, Length, ReciprocalLength };

struct Unit {
    Dimension dimension = Dimension::Unknown;
    // Metres per unit for a length, reciprocal metres per unit for a reciprocal length.
    double factor = 0.0;
    bool IsLength() const { return dimension == Dimension::Length; }
    bool IsReciprocal() const { return dimension == Dimension::ReciprocalLength; }
    bool IsKnown() const { return dimension != Dimension::Unknown; }
};

namespace Detail {

// The power of ten of metres per unit of a length text; nothing for another text.
inline std::optional<int> LengthExponent(std::string_view text)
{
    if (text == "m")
        return 0;
    if (text == "mm")
        return -3;
    if (text == "um" || text == "\xC2\xB5m" || text == "\xCE\xBCm")
        return -6;
    if (text == "nm")
        return -9;
    if (text == "pm")
        return -12;
    if (text == "A" || text == "\xC3\x85" || text == "\xE2\x84\xAB")
        return -10;
    return std::nullopt;
}

// The signs a unit text may hold beyond ASCII, in UTF-8 and UTF-32: micro, Greek mu, A with
// ring, angstrom; raised minus (U+207B), raised one, the raised macron minus of this system's
// display form (U+02C9) and the minus sign (U+2212).
struct Sign {
    wchar_t wide;
    const char* narrow;
};
inline constexpr Sign kSigns[] = {{L'\u00B5', "\xC2\xB5"}, {L'\u03BC', "\xCE\xBC"}, {L'\u00C5', "\xC3\x85"},
                                  {L'\u212B', "\xE2\x84\xAB"}, {L'\u207B', "\xE2\x81\xBB"}, {L'\u00B9', "\xC2\xB9"},
                                  {L'\u02C9', "\xCB\x89"}, {L'\u2212', "\xE2\x88\x92"}};

// The narrow form of a wide unit text: ASCII as it is, the signs above in UTF-8, anything else
// '?' (no unit holds it).
inline std::string Narrow(std::wstring_view text)
{
    std::string out;
    for (const wchar_t c : text) {
        const char* sign = nullptr;
        for (const Sign& s : kSigns)
            if (s.wide == c)
                sign = s.narrow;
        if (sign)
            out += sign;
        else
            out += c >= 0 && c < 0x80 ? static_cast<char>(c) : '?';
    }
    return out;
}

// The wide form of a narrow unit text made of ASCII and the signs above.
inline std::wstring Widen(std::string_view text)
{
    std::wstring out;
    for (std::size_t i = 0; i < text.size();) {
        bool matched = false;
        for (const Sign& s : kSigns) {
            const std::string_view narrow(s.narrow);
            if (text.substr(i, narrow.size()) == narrow) {
                out += s.wide;
                i += narrow.size();
                matched = true;
                break;
            }
        }
        if (!matched)
            out += static_cast<wchar_t>(static_cast<unsigned char>(text[i++]));
    }
    return out;
}

inline std::string_view Trimmed(std::string_view text)
{
    while (!text.empty() && (text.front() == ' ' || text.front() == '\t'))
        text.remove_prefix(1);
    while (!text.empty() && (text.back() == ' ' || text.back() == '\t'))
        text.remove_suffix(1);
    return text;
}

// A unit text read as a length (or a reciprocal of one) whose spelling is `length` (the text of
// the length itself, as written), its power of ten, and whether it is the reciprocal.
struct Reading {
    std::string_view length;
    int exponent = 0;
    bool reciprocal = false;
};

// The forms of a reciprocal written after the unit.
inline constexpr std::string_view kReciprocalSuffixes[] = {
    "^-1", "^(-1)", "-1", "\xE2\x81\xBB\xC2\xB9" /* ⁻¹ */, "\xCB\x89\xC2\xB9" /* ˉ¹ */,
    "^\xE2\x88\x92" "1" /* ^−1 */, "\xE2\x88\x92" "1" /* −1 */};

inline std::optional<Reading> Read(std::string_view text, int depth = 0)
{
    text = Trimmed(text);
    if (depth > 4 || text.empty())
        return std::nullopt;
    if (const auto e = LengthExponent(text))
        return Reading{text, *e, false};
    std::optional<Reading> inner;
    if (text.size() > 2 && text.substr(0, 1) == "1" && Trimmed(text.substr(1)).substr(0, 1) == "/") {
        inner = Read(Trimmed(text.substr(1)).substr(1), depth + 1);
    } else {
        for (const std::string_view suffix : kReciprocalSuffixes)
            if (text.size() > suffix.size() && text.substr(text.size() - suffix.size()) == suffix) {
                inner = Read(text.substr(0, text.size() - suffix.size()), depth + 1);
                break;
            }
    }
    if (!inner)
        return std::nullopt;
    inner->reciprocal = !inner->reciprocal;
    return inner;
}

} // namespace Detail

inline Unit Parse(std::string_view text)
{
    if (Detail::Trimmed(text).empty())
        return {Dimension::Length, 1.0};
    const auto reading = Detail::Read(text);
    if (!reading)
        return Unit{};
    // Powers of ten taken as they are (1e9 per metre, not 1 / 1e-9).
    return reading->reciprocal ? Unit{Dimension::ReciprocalLength, std::pow(10.0, -reading->exponent)}
                               : Unit{Dimension::Length, std::pow(10.0, reading->exponent)};
}

inline Unit Parse(std::wstring_view text)
{
    return Parse(Detail::Narrow(text));
}

// The unit of the reciprocal of a quantity in a known unit, in the form this reader takes for
// granted: the length's own text for a reciprocal length ("nm" of "1/nm", "nm^-1", "nm-1" or
// "nmˉ¹"), "1/" before it for a length ("1/nm" of "nm", of " nm " and of "1/nm^-1"; "1/m" of the
// empty text, which is metres). Nothing for an unknown unit.
inline std::optional<std::string> ReciprocalText(std::string_view text)
{
    if (Detail::Trimmed(text).empty())
        return std::string("1/m");
    const auto reading = Detail::Read(text);
    if (!reading)
        return std::nullopt;
    return reading->reciprocal ? std::string(reading->length) : "1/" + std::string(reading->length);
}

inline std::optional<std::wstring> ReciprocalText(std::wstring_view text)
{
    const auto narrow = ReciprocalText(Detail::Narrow(text));
    if (!narrow)
        return std::nullopt;
    return Detail::Widen(*narrow);
}

inline Unit Parse(const std::optional<std::string>& text)
{
    return Parse(std::string_view(text ? *text : std::string()));
}

// A recorded size in the unit's SI base (m or 1/m); nothing for an unknown unit or a size that is
// not a positive finite number.
inline std::optional<double> InBase(double size, const Unit& unit)
{
    const double base = size * unit.factor;
    if (!unit.IsKnown() || !(size > 0) || !std::isfinite(base) || !(base > 0))
        return std::nullopt;
    return base;
}

// The factors that bring the two sides of a pixel, recorded in units x and y, into one unit: the
// SI base when both are known and of one dimension, 1 and 1 when both texts are the same (an
// unknown unit compared with itself); nothing when the two sides cannot be compared.
inline std::optional<std::pair<double, double>> CommonFactors(const Unit& x, const Unit& y, bool sameText)
{
    if (x.IsKnown() && x.dimension == y.dimension)
        return std::pair{x.factor, y.factor};
    if (sameText)
        return std::pair{x.IsKnown() ? x.factor : 1.0, y.IsKnown() ? y.factor : 1.0};
    return std::nullopt;
}

// The number of quarter turns an angle (radians) makes when it is one (within 1e-9 of k pi/2),
// reduced to 0-3; nothing for any other angle.
inline std::optional<int> QuarterTurns(double radians)
{
    if (!std::isfinite(radians))
        return std::nullopt;
    const double quarters = radians / (std::acos(-1.0) / 2);
    const double k = std::nearbyint(quarters);
    if (std::fabs(quarters - k) > 1e-9)
        return std::nullopt;
    const long long r = static_cast<long long>(std::fmod(k, 4.0));
    return static_cast<int>((r + 4) % 4);
}

// What a turn does to pixels of width x height (both in one unit): a quarter turn (or three)
// swaps the two, a half turn keeps them; any other angle keeps square pixels (equal to 1e-12) and turns pixels
// that are not square into square ones of the smaller side, the image being resampled in
// the specimen's own coordinates (`resampled`).
struct TurnedPixel {
    double width = 0.0;
    double height = 0.0;
    bool swapped = false;
    bool resampled = false;
};

inline TurnedPixel Turned(double width, double height, double radians)
{
    if (const auto quarters = QuarterTurns(radians)) {
        if (*quarters % 2 == 1)
            return {height, width, true, false};
        return {width, height, false, false};
    }
    if (std::fabs(width - height) <= 1e-12 * std::max(std::fabs(width), std::fabs(height)))
        return {width, height, false, false};
    const double side = std::min(width, height);
    return {side, side, false, true};
}

// A frame of width x height pixels whose pixel's sides are sideX x sideY (in one unit; 1 x 1 for a
// frame without a calibration), turned by an angle (radians) about its centre and framed by a crop
// mode: 0 the frame's own extent, 1 the whole turned frame, 2 the largest rectangle of the frame's
// aspect inside the turned frame. The pixel turns as Turned says; a resampled frame is measured
// in its new pixels. What the turn puts out:
struct TurnedFrame {
    long width = 1, height = 1;                 // pixels
    double pixelWidth = 1.0, pixelHeight = 1.0;   // sides of its pixel, in the source's unit
    double scaleX = 1.0, scaleY = 1.0;            // source pixels per turned pixel, along the source's axes
    bool swapped = false;
    bool resampled = false;
};

inline TurnedFrame TurnFrame(long width, long height, double sideX, double sideY, double radians, int cropMode)
{
    TurnedFrame out;
    const TurnedPixel pixel = Turned(sideX, sideY, radians);
    out.swapped = pixel.swapped;
    out.resampled = pixel.resampled;
    out.pixelWidth = pixel.width;
    out.pixelHeight = pixel.height;
    if (pixel.resampled) {
        out.scaleX = pixel.width / sideX;
        out.scaleY = pixel.height / sideY;
    }
    // The source's extent measured in turned pixels.
    const double fw = static_cast<double>(width) / out.scaleX, fh = static_cast<double>(height) / out.scaleY;
    const double c = std::fabs(std::cos(radians)), s = std::fabs(std::sin(radians));
    if (cropMode == 1) {
        out.width = std::max<long>(1, static_cast<long>(std::ceil(fw * c + fh * s - 1e-9)));
        out.height = std::max<long>(1, static_cast<long>(std::ceil(fw * s + fh * c - 1e-9)));
    } else if (cropMode == 2) {
        const double k = std::min(fw / (fw * c + fh * s), fh / (fw * s + fh * c));
        out.width = std::max<long>(1, static_cast<long>(std::floor(fw * k + 1e-9)));
        out.height = std::max<long>(1, static_cast<long>(std::floor(fh * k + 1e-9)));
    } else {
        out.width = std::max<long>(1, std::lround(fw));
        out.height = std::max<long>(1, std::lround(fh));
    }
    return out;
}

// The first pixel's corner of a turned frame of turnedWidth x turnedHeight pixels of
// turnedSideX x turnedSideY, when the source frame of width x height pixels of sideX x sideY had
// its first pixel's corner at (x, y): a turn keeps the frame's centre, and the turned frame's
// coordinates are the source's turned about it. One unit throughout.
inline std::pair<double, double> TurnedCorner(double x, double y, long width, long height, double sideX, double sideY,
                                              long turnedWidth, long turnedHeight, double turnedSideX, double turnedSideY)
{
    const double cx = x + static_cast<double>(width) / 2.0 * sideX, cy = y + static_cast<double>(height) / 2.0 * sideY;
    return {cx - static_cast<double>(turnedWidth) / 2.0 * turnedSideX, cy - static_cast<double>(turnedHeight) / 2.0 * turnedSideY};
}

} // namespace Qyr::Imaging::PixelUnits

// The MRC writer (MRC2014): header, statistics and the pixel rows.
#include "pixelbank/MrcFile.h"
#include "PixelbankInternals.h"

#include <win32save.h>
#include <win32text.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <fstream>
#include <limits>
#include <optional>
#include <string>
#include <system_error>
#include <vector>

namespace PixelbankStandIn::mrcfile {

// The bits a pixel of the format takes in memory: a camera's depths of 9 to 15 bits are stored in
// 16, as the raw images store them.
int StoredBits(const RawImageLayout& layout)
{
    const bool integer = layout.encoding == 0 || layout.encoding == 1;
    return integer && layout.bitsPerPixel > 8 && layout.bitsPerPixel < 16 ? 16 : layout.bitsPerPixel;
}

// The MRC mode of a format, or -1.
int ModeOf(const RawImageLayout& layout)
{
    const int bits = StoredBits(layout);
    if (layout.encoding == 1 && bits == 8)
        return 0;
    if (layout.encoding == 1 && bits == 16)
        return 1;
    if (layout.encoding == 2 && bits == 32)
        return 2;
    if (layout.encoding == 0 && bits == 16)
        return 6;
    return -1;
}

template <class T>
double ValueAt(const BYTE* pixel)
{
    T value;
    std::memcpy(&value, pixel, sizeof value);
    return static_cast<double>(value);
}

void PutInt(std::vector<char>& header, int word, std::int32_t value)
{
    std::memcpy(header.data() + 4 * (word - 1), &value, 4);
}

void PutFloat(std::vector<char>& header, int word, float value)
{
    std::memcpy(header.data() + 4 * (word - 1), &value, 4);
}

// The statistics of the finite pixels (NaN and infinite pixels are left out), one pass (Welford).
struct Statistics {
    double low = std::numeric_limits<double>::infinity();
    double high = -std::numeric_limits<double>::infinity();
    double mean = 0.0;
    double squares = 0.0;   // the sum of squared deviations from the mean
    double count = 0.0;

    void Add(double v)
    {
        if (!std::isfinite(v))
            return;
        low = std::min(low, v);
        high = std::max(high, v);
        count += 1.0;
        const double delta = v - mean;
        mean += delta / count;
        squares += delta * (v - mean);
    }
};

// The system's text for a failed write of `file`, followed by the save helper's cause and what to
// do where it knows them (a full disk, a full share).
std::wstring Reason(int error, const std::string& file)
{
    const std::string why = Win32Save::ExplainWriteError(file, error);
    return Win32Text::FromUtf8(Win32Save::Reason(error) + (why.empty() ? std::string() : ": " + why));
}

} // namespace PixelbankStandIn::mrcfile

HRESULT PixelbankStandIn::WriteMrcFile(const RawImageLayout& layout, const BYTE* pixels, const std::string& path)
{
    return WriteMrcStack(layout, std::vector<const BYTE*>{pixels}, path);
}

HRESULT PixelbankStandIn::WriteMrcStack(const RawImageLayout& layout, const std::vector<const BYTE*>& sections, const std::string& path)
{
    return WriteMrcStack(layout, sections, path, MrcStackExtras{});
}

HRESULT PixelbankStandIn::WriteMrcStack(const RawImageLayout& layout, const std::vector<const BYTE*>& sections,
                                        const std::string& path, const MrcStackExtras& extras)
{
    return WriteMrcStackAt(layout, sections, path, std::string(), extras);
}

HRESULT PixelbankStandIn::WriteMrcStackAt(const RawImageLayout& layout, const std::vector<const BYTE*>& sections,
                                          const std::string& path, const std::string& at, const MrcStackExtras& extras)
{
    using namespace mrcfile;
    const int mode = ModeOf(layout);
    if (mode < 0)
        return detail::PixelbankError(E_INVALIDARG,
                                      L"MRC files hold signed 8-bit, signed or unsigned 16-bit integers (also of 9 to 15 bits, stored in 16) and 32-bit floats only.");
    if (sections.empty() || layout.width <= 0 || layout.height <= 0)
        return detail::PixelbankError(E_INVALIDARG, L"An MRC file needs an image with pixels.");
    for (const BYTE* section : sections)
        if (!section)
            return detail::PixelbankError(E_INVALIDARG, L"An MRC file needs an image with pixels.");
    const BYTE* pixels = nullptr;
    const std::size_t bytes = static_cast<std::size_t>(StoredBits(layout) / 8);
    Statistics statistics;
    std::vector<char> row(static_cast<std::size_t>(layout.width) * bytes);
    auto pixelAt = [&](LONG x, LONG y) { return pixels + layout.dataOffset + layout.rowStride * y + layout.pixelStride * x; };
    for (const BYTE* section : sections) {
        pixels = section;
        for (LONG y = 0; y < layout.height; ++y)
            for (LONG x = 0; x < layout.width; ++x) {
                const BYTE* p = pixelAt(x, y);
                statistics.Add(mode == 0 ? ValueAt<std::int8_t>(p)
                               : mode == 1 ? ValueAt<std::int16_t>(p)
                               : mode == 2 ? ValueAt<float>(p)
                                           : ValueAt<std::uint16_t>(p));
            }
    }
    const auto depth = static_cast<std::int32_t>(sections.size());
    // Without a finite pixel the values are marked undetermined as MRC2014 defines it: DMAX below
    // DMIN, DMEAN below both, RMS below 0.
    const bool determined = statistics.count > 0;
    const double low = determined ? statistics.low : 0.0;
    const double high = determined ? statistics.high : -1.0;
    const double mean = determined ? statistics.mean : -2.0;
    const double rms = determined ? std::sqrt(statistics.squares / statistics.count) : -1.0;
    std::vector<char> header(1024, 0);
    PutInt(header, 1, layout.width);
    PutInt(header, 2, layout.height);
    PutInt(header, 3, depth);
    PutInt(header, 4, mode);
    PutInt(header, 8, layout.width);
    PutInt(header, 9, layout.height);
    PutInt(header, 10, depth);
    // Cell lengths in angstroms when the pixel size is known, else in pixels.
    const bool calibrated = extras.pixelSizeX > 0.0 && extras.pixelSizeY > 0.0;
    PutFloat(header, 11, static_cast<float>(layout.width * (calibrated ? extras.pixelSizeX * 1e10 : 1.0)));
    PutFloat(header, 12, static_cast<float>(layout.height * (calibrated ? extras.pixelSizeY * 1e10 : 1.0)));
    PutFloat(header, 13, static_cast<float>(depth));
    for (int word = 14; word <= 16; ++word)
        PutFloat(header, word, 90.0f);
    PutInt(header, 17, 1);
    PutInt(header, 18, 2);
    PutInt(header, 19, 3);
    PutFloat(header, 20, static_cast<float>(low));
    PutFloat(header, 21, static_cast<float>(high));
    PutFloat(header, 22, static_cast<float>(mean));
    PutInt(header, 24, static_cast<std::int32_t>(extras.extendedHeader.size()));
    if (!extras.extendedType.empty())
        std::memcpy(header.data() + 104, extras.extendedType.data(), std::min<std::size_t>(4, extras.extendedType.size()));
    PutInt(header, 28, 20140);
    std::memcpy(header.data() + 208, "MAP ", 4);
    header[212] = 0x44;
    header[213] = 0x44;
    PutFloat(header, 55, static_cast<float>(rms));
    // An MRC file is written whole beside its name and then takes it: a failure removes what was
    // written, and an earlier file under the name stays as it was. (A caller that saves the file
    // itself gives the place to write at.)
    const std::wstring name = Win32Text::FromUtf8(path);
    std::optional<Win32Save::SafeSave> save;
    if (at.empty()) {
        save.emplace(path);
        // The cause and what to do, where the save helper knows them (a folder that may not be
        // written, a full share).
        if (const int error = save->Error())
            return detail::PixelbankError(E_FAIL, (L"Cannot open '" + name + L"' for writing: " +
                                                   Win32Text::FromUtf8(save->Why(error)) + L".").c_str());
    }
    errno = 0;
    std::ofstream out(save ? save->Path() : at, std::ios::binary | std::ios::trunc);
    if (!out.is_open())
        return detail::PixelbankError(E_FAIL, (L"Cannot open '" + name + L"' for writing: " + Reason(errno, save ? save->Path() : at) + L".").c_str());
    const auto fail = [&](const std::wstring& step, int error) {
        out.close();
        const std::wstring why = save && !save->Explanation().empty() ? Win32Text::FromUtf8(save->Why(error))
                                                                      : Reason(error, save ? save->Path() : at);
        if (save)
            save->Discard();
        return detail::PixelbankError(E_FAIL, (L"Cannot " + step + L" '" + name + L"': " + why + L".").c_str());
    };
    errno = 0;
    out.write(header.data(), static_cast<std::streamsize>(header.size()));
    out.write(extras.extendedHeader.data(), static_cast<std::streamsize>(extras.extendedHeader.size()));
    for (const BYTE* section : sections) {
        pixels = section;
        for (LONG y = 0; out && y < layout.height; ++y) {
            for (LONG x = 0; x < layout.width; ++x)
                std::memcpy(row.data() + static_cast<std::size_t>(x) * bytes, pixelAt(x, y), bytes);
            out.write(row.data(), static_cast<std::streamsize>(row.size()));
        }
    }
    out.flush();
    if (!out)
        return fail(L"write", errno);
    errno = 0;
    out.close();
    if (!out)
        return fail(L"close", errno);
    if (save)
        if (const int error = save->Commit())
            return fail(Win32Text::FromUtf8(save->FailedStep()), error);
    return S_OK;
}

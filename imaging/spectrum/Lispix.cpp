#include "Lispix.h"

#include "FileSupport.h"
#include "win32save.h"
#include "win32text.h"

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <stdexcept>
#include <vector>

namespace Qyr::Imaging::Spectrum {

namespace LispixDetail {

// One file of the RPL/RAW pair, written beside its name: a file not put in place when the export
// ends (a write the disk refused, a slice that could not be read) is removed, so a failed export
// leaves neither half of a new pair and both halves of an earlier one.
class LispixFile : public CheckedOutputFile {
public:
    LispixFile(Win32Save::SaveSet& pair, const std::wstring& path)
        : CheckedOutputFile(pair, Win32Text::ToUtf8(path), "Lispix file", "Cannot create the Lispix file",
                            Unkept::RemoveUnlessKept)
    {
    }
};

// Both files are whole (closed, checked) before either takes its name, and they are made durable
// together; only the two renames (the header first, as the pair was made) lie between the halves.
void PutInPlace(Win32Save::SaveSet& pair, LispixFile& rpl, LispixFile& raw)
{
    CheckedOutputFile::Commit(pair, {&rpl, &raw});
}

void Line(std::string& text, const std::string& key, const std::string& value)
{
    text += key + "\t" + value + "\r\n";
}

void PutU32(LispixFile& out, std::uint32_t v)
{
    const unsigned char bytes[4] = {static_cast<unsigned char>(v), static_cast<unsigned char>(v >> 8),
                                    static_cast<unsigned char>(v >> 16), static_cast<unsigned char>(v >> 24)};
    out.Write(bytes, 4);
}

} // namespace LispixDetail

std::wstring ReplaceExtension(const std::wstring& path, const std::wstring& extension)
{
    const auto slash = path.find_last_of(L"/\\");
    const auto dot = path.rfind(L'.');
    if (dot == std::wstring::npos || (slash != std::wstring::npos && dot < slash))
        return path + extension;
    return path.substr(0, dot) + extension;
}

std::string RplText(const RplHeader& header, bool binned)
{
    using LispixDetail::Line;
    const int recordBy = static_cast<int>(header.record_by);
    if (recordBy != 0 && recordBy != 1)
        throw std::runtime_error("Unknown recordType " + std::to_string(recordBy));
    std::string text;
    Line(text, "key", "value");
    Line(text, "width", std::to_string(header.width));
    Line(text, "height", std::to_string(header.height));
    Line(text, "depth", std::to_string(header.depth));
    Line(text, "offset", std::to_string(header.offset));
    Line(text, "data-type", header.data_type);
    Line(text, "data-length", std::to_string(header.data_length));
    Line(text, "byte-order", header.byte_order);
    Line(text, "record-by", recordBy == 0 ? "vector" : "image");
    if (binned) {
        text += ";\r\n; Trailhand required parameters \r\n;\r\n";
        Line(text, "velk-version", "1");
        Line(text, "velk-instrument", "QYR Instrument");
        Line(text, "velk-energy-offset-channels", "0");
        Line(text, "velk-image-width-microns", FormatG(header.image_width_microns));
        Line(text, "velk-ev-per-channel", FormatG(header.ev_per_channel));
        Line(text, "velk-accelerating-voltage-kV", FormatG(header.accelerating_voltage_kv));
        Line(text, "velk-magnification", FormatG(header.magnification));
    }
    return text;
}

void ExportLispix(RecordType recordType, SpectrumImageView& view, const std::wstring& path)
{
    static constexpr struct {
        const char* type;
        int length;
    } kTypes[] = {{"unsigned", 1}, {"unsigned", 2}, {"unsigned", 4}, {"float", 4}, {"float", 8}};
    RplHeader header;
    const auto size = view.GetSize();
    const int encoding = view.GetEncoding();
    if (encoding < 0 || encoding > 4)
        throw std::runtime_error("Not managed encoding" + std::to_string(encoding));
    header.width = size.width;
    header.height = size.height;
    header.depth = view.GetBinCount();
    header.data_type = kTypes[encoding].type;
    header.data_length = kTypes[encoding].length;
    header.record_by = recordType;
    const std::string text = RplText(header, false);
    Win32Save::SaveSet pair;   // the header's file is added first: it takes its name first
    LispixDetail::LispixFile rpl(pair, ReplaceExtension(path, L".rpl"));
    LispixDetail::LispixFile raw(pair, ReplaceExtension(path, L".raw"));
    rpl.Write(text.data(), text.size());
    rpl.Close();
    const int bins = header.depth;
    DispatchEncoding(encoding, [&](auto type) {
        using T = typename decltype(type)::type;
        if (recordType == RecordType::Vector) {
            std::vector<T> row(static_cast<std::size_t>(size.width) * static_cast<std::size_t>(bins));
            for (int y = 0; y < size.height; ++y) {
                const auto slice = view.GetSlice({0, y, size.width, y + 1}, {0, bins}, nullptr);
                const auto data = slice.template get_spectrum_image_data<T>();
                std::size_t i = 0;
                for (int x = 0; x < size.width; ++x)
                    for (int b = 0; b < bins; ++b)
                        row[i++] = data.at(x, 0, b);
                raw.Write(row.data(), row.size() * sizeof(T));
            }
        } else {
            std::vector<T> plane(static_cast<std::size_t>(size.width) * static_cast<std::size_t>(size.height));
            for (int b = 0; b < bins; ++b) {
                const auto slice = view.GetSlice({0, 0, size.width, size.height}, {b, b + 1}, nullptr);
                const auto data = slice.template get_spectrum_image_data<T>();
                std::size_t i = 0;
                for (int y = 0; y < size.height; ++y)
                    for (int x = 0; x < size.width; ++x)
                        plane[i++] = data.at(x, y, 0);
                raw.Write(plane.data(), plane.size() * sizeof(T));
            }
        }
    });
    LispixDetail::PutInPlace(pair, rpl, raw);
}

void ExportLispixByVector(SpectrumImageView& view, const std::wstring& path)
{
    ExportLispix(RecordType::Vector, view, path);
}

void ExportLispixByImage(SpectrumImageView& view, const std::wstring& path)
{
    ExportLispix(RecordType::Image, view, path);
}

void ExportLispixBinned(SpectrumImageView& view, const std::wstring& path, double magnification, double fieldWidthMetres)
{
    WriteLispixBinned(view, path, magnification, fieldWidthMetres * 1000000.0);
}

// The data pass writes exactly `depth` planes: output bin k sums the input range starting at
// g + k * x, and the header's depth counts only the output bins whose range lies inside the bin
// count (and at most 2048). So a reader finds depth x height x width values.
void WriteLispixBinned(SpectrumImageView& view, const std::wstring& path, double magnification, double imageWidthMicrons)
{
    const auto& info = view.GetSpectrumInfo();
    const double dispersion = info.dispersion;
    const double offset = info.offset;
    const double highTension = info.acquisition.high_tension;
    // Checked before any cast: a NaN or huge dispersion has no integer part.
    if (!std::isfinite(dispersion) || std::fabs(dispersion) >= 2147483648.0)
        throw std::runtime_error("Not supported dispersion " + FormatG(dispersion));
    const int c = static_cast<int>(dispersion);
    if (c != 1 && c != 2 && c != 5 && c != 10 && c != 20)
        throw std::runtime_error("Not supported dispersion " + std::to_string(c));
    const float x = 10.0f / static_cast<float>(c);
    const auto size = view.GetSize();
    const int binCount = view.GetBinCount();
    const auto factor = [](int extent) {
        return extent <= 1024 ? 1 : static_cast<int>(std::ceil(static_cast<float>(extent) / 1024.0f));
    };
    const int fx = factor(size.width);
    const int fy = factor(size.height);
    // The first input bin; an offset beyond the bins (however far) leaves no plane to write.
    const double first = std::fabs(offset / dispersion);
    if (!std::isfinite(first))
        throw std::runtime_error("Not supported offset " + FormatG(offset));
    const int g = static_cast<int>(std::min(first, static_cast<double>(binCount)));

    // Output bins whose input range [m, round(m + x)) ends inside the bin count, at most 2048.
    int planes = 0;
    for (float m = static_cast<float>(g); planes < 2048; m += x) {
        if (static_cast<int>(std::lround(m + x)) > binCount || static_cast<int>(m) >= binCount)
            break;
        ++planes;
    }

    RplHeader header;
    header.width = size.width / fx;
    header.height = size.height / fy;
    header.depth = planes;
    header.data_type = "unsigned";
    header.data_length = 4;
    header.record_by = RecordType::Image;
    header.magnification = magnification;
    header.ev_per_channel = 10;
    header.image_width_microns = imageWidthMicrons;
    header.accelerating_voltage_kv = highTension / 1000.0;
    const std::string text = RplText(header, true);
    Win32Save::SaveSet pair;   // the header's file is added first: it takes its name first
    LispixDetail::LispixFile rpl(pair, ReplaceExtension(path, L".rpl"));
    LispixDetail::LispixFile raw(pair, ReplaceExtension(path, L".raw"));
    rpl.Write(text.data(), text.size());
    rpl.Close();
    const rectangle<int> area{0, 0, size.width - size.width % fx, size.height - size.height % fy};
    DispatchEncoding(view.GetEncoding(), [&](auto type) {
        using T = typename decltype(type)::type;
        float m = static_cast<float>(g);
        for (int plane = 0; plane < planes; ++plane, m += x) {
            const int begin = static_cast<int>(m);
            const int end = static_cast<int>(std::lround(m + x));
            const auto slice = view.GetSlice(area, {begin, end}, nullptr);
            const auto data = slice.template get_spectrum_image_data<T>();
            const int n = fx * fy;
            for (int top = 0; top < area.bottom; top += fy) {
                for (int left = 0; left < area.right; left += fx) {
                    double sum = 0.0;
                    for (int py = top; py < top + fy; ++py)
                        for (int px = left; px < left + fx; ++px)
                            for (int b = 0; b < end - begin; ++b)
                                sum += static_cast<double>(data.at(px, py, b)) / n;
                    // Counts are unsigned 32-bit: a negative total is no count (0), a total
                    // beyond the range the largest count, and a NaN total no count either.
                    const double total = std::round(n * sum);
                    std::uint32_t value = 0;
                    if (total >= 4294967295.0)
                        value = 4294967295u;
                    else if (total > 0)
                        value = static_cast<std::uint32_t>(total);
                    LispixDetail::PutU32(raw, value);
                }
            }
        }
    });
    LispixDetail::PutInPlace(pair, rpl, raw);
}

} // namespace Qyr::Imaging::Spectrum

// The OpenGL filter's wider run over every pixel type the data model carries (a development tool,
// outside ctest): random frames of 1 x 1 to 32 x 32 of each type of the raw images' table, the
// camera depths of 12 and 14 bits, and pairs outside the table, whole or as a partial update of
// their top rows, with a random complex conversion, pushed through the filter. Each frame must be
// shown as the pixels it holds (complex ones as the chosen real quantity, RGBA and BGRA as RGB)
// with the statistics of its values (colour frames: of their luma) over the rows delivered, worked
// out here by a plain loop, and a histogram that counts every finite value once; or refused with a
// reason naming its pixels, drawing nothing. Half the integer and float frames hold values close
// to one level (integers near either limit of their type or anywhere, floats whose detail lies far
// below their level): their mean and deviation, worked out here about the first value in long
// doubles, must keep every digit. Per pixel type it prints shown right / refused /
// wrong, and exits 1 when any is wrong.
//
//   platform_filters_gl_display_run [frames per type, default 60] [seed, default 169]

#include "filters/OpenGlFilter.h"

#include "pixelbank/Pixelbank.h"
#include "pixelbank/PixelTypes.h"
#include "strainexin/Strainexin.h"

#include <atlbase.h>
#include <objbase.h>

#include <algorithm>
#include <cmath>
#include <complex>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <random>
#include <string>
#include <vector>

namespace DisplayRun {

using Qyr::Oskel::Filters::OpenGlFilter;
using Qyr::Oskel::Filters::OpenGlImageData;
using PT = Qyr::Imaging::PixelType::type;

// How a kind is written and what the display must make of it.
enum class Shape { Unsigned, Signed, Float, Complex, Opaque, Colour, Foreign };

struct Kind {
    const char* name;
    LONG encoding, bits;
    Shape shape;
    int bytes;          // per component (per channel for colour)
    int channels;       // colour: 3 or 4
    bool blueFirst;     // colour: BGR order in memory
    const wchar_t* named;   // refused: what the reason says
};

const Kind kKinds[] = {
    {"unsigned 8-bit", 0, 8, Shape::Unsigned, 1, 1, false, L""},
    {"unsigned 12-bit", 0, 12, Shape::Unsigned, 2, 1, false, L""},
    {"unsigned 14-bit", 0, 14, Shape::Unsigned, 2, 1, false, L""},
    {"unsigned 16-bit", 0, 16, Shape::Unsigned, 2, 1, false, L""},
    {"unsigned 32-bit", 0, 32, Shape::Unsigned, 4, 1, false, L""},
    {"unsigned 64-bit", 0, 64, Shape::Unsigned, 8, 1, false, L""},
    {"signed 8-bit", 1, 8, Shape::Signed, 1, 1, false, L""},
    {"signed 12-bit", 1, 12, Shape::Signed, 2, 1, false, L""},
    {"signed 16-bit", 1, 16, Shape::Signed, 2, 1, false, L""},
    {"signed 32-bit", 1, 32, Shape::Signed, 4, 1, false, L""},
    {"signed 64-bit", 1, 64, Shape::Signed, 8, 1, false, L""},
    {"32-bit float", 2, 32, Shape::Float, 4, 1, false, L""},
    {"64-bit float", 2, 64, Shape::Float, 8, 1, false, L""},
    {"complex of two 32-bit floats", 10, 64, Shape::Complex, 4, 1, false, L""},
    {"complex of two 64-bit floats", 10, 128, Shape::Complex, 8, 1, false, L""},
    {"complex encoding 12, 64 bits", 12, 64, Shape::Opaque, 4, 1, false, L"complex pixels of encoding 12 (64 bits)"},
    {"complex encoding 17, 64 bits", 17, 64, Shape::Opaque, 4, 1, false, L"complex pixels of encoding 17 (64 bits)"},
    {"complex encoding 12, 128 bits", 12, 128, Shape::Opaque, 8, 1, false, L"complex pixels of encoding 12 (128 bits)"},
    {"complex encoding 17, 128 bits", 17, 128, Shape::Opaque, 8, 1, false, L"complex pixels of encoding 17 (128 bits)"},
    {"RGB", 3, 24, Shape::Colour, 1, 3, false, L""},
    {"RGBA", 4, 32, Shape::Colour, 1, 4, false, L""},
    {"BGR", 5, 24, Shape::Colour, 1, 3, true, L""},
    {"BGRA", 13, 32, Shape::Colour, 1, 4, true, L""},
    {"24-bit unsigned (no pixel type)", 0, 24, Shape::Foreign, 3, 1, false, L"unsigned 24-bit integers"},
    {"encoding 9, 16 bits (no pixel type)", 9, 16, Shape::Foreign, 2, 1, false, L"pixels of encoding 9 with 16 bits"},
};

struct Handed {
    std::mutex mutex;
    std::vector<std::vector<double>> values;   // of each frame shown, row by row
    std::vector<PT> types;
    std::vector<std::vector<std::uint8_t>> bytes;
    std::vector<Qyr::Oskel::Filters::Statistics> statistics;
    std::vector<std::uint64_t> counted;
    std::vector<std::wstring> reasons;
};

double ValueOf(PT type, const std::uint8_t* p)
{
    auto load = [p](auto zero) {
        decltype(zero) v;
        std::memcpy(&v, p, sizeof v);
        return static_cast<double>(v);
    };
    switch (type) {
    case PT::UInt8: return load(std::uint8_t{});
    case PT::UInt16: return load(std::uint16_t{});
    case PT::UInt32: return load(std::uint32_t{});
    case PT::UInt64: return load(std::uint64_t{});
    case PT::Int8: return load(std::int8_t{});
    case PT::Int16: return load(std::int16_t{});
    case PT::Int32: return load(std::int32_t{});
    case PT::Int64: return load(std::int64_t{});
    case PT::Float32: return load(float{});
    case PT::Float64: return load(double{});
    default: return std::nan("");
    }
}

int Run(int framesPerKind, unsigned seed)
{
    std::mt19937_64 random(seed);
    int wrongTotal = 0;
    for (const Kind& kind : kKinds) {
        int right = 0, refused = 0, wrong = 0;
        std::string firstWrong;
        for (int f = 0; f < framesPerKind; ++f) {
            const LONG width = LONG(1 + random() % 32), height = LONG(1 + random() % 32);
            // A partial update of the top rows in a third of the frames.
            const bool partial = random() % 3 == 0 && height > 1;
            const LONG rows = partial ? LONG(1 + random() % (height - 1)) : height;
            const int conversion = int(random() % 4);
            ATL::CComPtr<Pixelbank::IRawImage2> image;
            if (FAILED(PixelbankStandIn::CreatePackedImage(width, height, kind.bits, kind.encoding, &image))) {
                ++wrong;
                firstWrong = "the image could not be made";
                continue;
            }
            PixelbankStandIn::RawImageLayout layout;
            BYTE* data = nullptr;
            PixelbankStandIn::ReadLayout(image, layout, &data);
            // The truth: the values (or bytes) the display must show, row by row.
            std::vector<double> truth;
            std::vector<long double> exact;   // the delivered values, each exactly
            std::vector<std::uint8_t> truthBytes;
            // Values close to one level in half the frames: integers at the low or the high limit
            // of their raw bits or anywhere, `spread` values wide; floats in steps far below it.
            const bool clustered = random() % 2 == 0;
            const std::uint64_t spread = 1 + random() % 64;
            const std::uint64_t mask = kind.bits < 64 ? (std::uint64_t(1) << kind.bits) - 1 : ~std::uint64_t(0);
            const bool signed64 = kind.shape == Shape::Signed && kind.bits == 64;
            const std::uint64_t lowRaw = signed64 ? std::uint64_t(1) << 63 : 0;
            const std::uint64_t highRaw = (signed64 ? (std::uint64_t(1) << 63) - 1 : mask) - (spread - 1);
            const int where = int(random() % 3);
            const std::uint64_t centre = where == 0 ? lowRaw : where == 1 ? highRaw : (random() & mask) % (mask - spread + 1);
            const double level = std::ldexp(double(1 + random() % 1000000), int(random() % 30)) * (random() % 2 ? 1 : -1);
            const double step = std::ldexp(1.0, std::ilogb(level) - (kind.bits == 32 ? 21 : 45));
            for (LONG y = 0; y < height; ++y)
                for (LONG x = 0; x < width; ++x) {
                    BYTE* p = data + layout.dataOffset + y * layout.rowStride + x * layout.pixelStride;
                    const bool delivered = y < rows;
                    switch (kind.shape) {
                    case Shape::Unsigned:
                    case Shape::Signed: {
                        // Any value of the stored width, within the depth's range.
                        const int depth = kind.bits;
                        std::uint64_t raw = clustered ? centre + random() % spread : random();
                        if (depth < 64)
                            raw &= (std::uint64_t(1) << depth) - 1;
                        double v;
                        long double e;
                        if (kind.shape == Shape::Signed && depth < 64) {
                            const std::int64_t half = std::int64_t(1) << (depth - 1);
                            const std::int64_t s = std::int64_t(raw) - half;
                            std::memcpy(p, &s, std::size_t(kind.bytes));
                            v = double(s);
                            e = static_cast<long double>(s);
                        } else if (kind.shape == Shape::Signed) {
                            const std::int64_t s = std::int64_t(raw);
                            std::memcpy(p, &s, 8);
                            v = double(s);
                            e = static_cast<long double>(s);
                        } else {
                            std::memcpy(p, &raw, std::size_t(kind.bytes));
                            v = double(raw);
                            e = static_cast<long double>(raw);
                        }
                        if (delivered) {
                            truth.push_back(v);
                            exact.push_back(e);
                        }
                        break;
                    }
                    case Shape::Float: {
                        const double v = clustered ? level + double(random() % 100) * step
                                                   : std::ldexp(double(std::int64_t(random() % 2000001) - 1000000), int(random() % 40) - 20);
                        if (kind.bits == 32) {
                            const float g = float(v);
                            std::memcpy(p, &g, 4);
                            if (delivered) {
                                truth.push_back(g);
                                exact.push_back(g);
                            }
                        } else {
                            std::memcpy(p, &v, 8);
                            if (delivered) {
                                truth.push_back(v);
                                exact.push_back(v);
                            }
                        }
                        break;
                    }
                    case Shape::Complex: {
                        const double re = double(std::int64_t(random() % 2001) - 1000) / 8, im = double(std::int64_t(random() % 2001) - 1000) / 8;
                        std::complex<double> z(re, im);
                        if (kind.bits == 64) {
                            const float parts[2] = {float(re), float(im)};
                            std::memcpy(p, parts, 8);
                        } else {
                            const double parts[2] = {re, im};
                            std::memcpy(p, parts, 16);
                        }
                        const double q = conversion == 0 ? z.real() : conversion == 1 ? std::arg(z) : conversion == 3 ? z.imag() : std::abs(z);
                        if (delivered)
                            truth.push_back(float(q));
                        break;
                    }
                    case Shape::Colour: {
                        std::uint8_t c[4];
                        for (int k = 0; k < kind.channels; ++k)
                            c[k] = std::uint8_t(random());
                        std::memcpy(p, c, std::size_t(kind.channels));
                        const int r = kind.blueFirst ? c[2] : c[0], g = c[1], b = kind.blueFirst ? c[0] : c[2];
                        if (delivered) {
                            truth.push_back(0.2126 * r + 0.7152 * g + 0.0722 * b);
                            // RGB and BGR as they are; RGBA and BGRA as RGB.
                            if (kind.channels == 3 && kind.blueFirst)
                                truthBytes.insert(truthBytes.end(), {c[0], c[1], c[2]});
                            else
                                truthBytes.insert(truthBytes.end(), {std::uint8_t(r), std::uint8_t(g), std::uint8_t(b)});
                        }
                        break;
                    }
                    case Shape::Opaque:
                    case Shape::Foreign:
                        for (int b = 0; b < (kind.bits + 7) / 8; ++b)
                            p[b] = std::uint8_t(random());
                        break;
                    }
                }

            OpenGlFilter filter;
            filter.SetHistogramSize(unsigned(1 + random() % 300));
            filter.SetComplexConversion(conversion);
            Handed handed;
            auto data1 = filter.ConnectImageData([&](const OpenGlImageData& d) {
                std::vector<double> values;
                std::vector<std::uint8_t> bytes;
                for (unsigned int y = 0; y < unsigned(rows); ++y)
                    for (unsigned int x = 0; x < d.image.size.width; ++x) {
                        const std::uint8_t* q = d.image.PixelAddress(x, y);
                        if (d.image.pixel_type == PT::RGB24 || d.image.pixel_type == PT::BGR24)
                            bytes.insert(bytes.end(), q, q + 3);
                        else
                            values.push_back(ValueOf(d.image.pixel_type, q));
                    }
                std::uint64_t counted = 0;
                for (auto n : d.histogram.bins)
                    counted += n;
                std::lock_guard lock(handed.mutex);
                handed.values.push_back(values);
                handed.bytes.push_back(bytes);
                handed.types.push_back(d.image.pixel_type);
                handed.statistics.push_back(d.statistics);
                handed.counted.push_back(counted);
            });
            auto refusal = filter.ConnectRefused([&](long, const std::wstring& reason) {
                std::lock_guard lock(handed.mutex);
                handed.reasons.push_back(reason);
            });
            ATL::CComPtr<Flumen::IPipelineSource> source;
            PipelineStandIn::CreateOutputEnd(&source);
            ATL::CComQIPtr<Strainexin::IInternalSource> internal(source);
            ATL::CComPtr<Strainexin::IFrameSink> sink;
            internal->GetFrameSink(&sink);
            filter.Input()->Connect(source);
            ATL::CComPtr<Strainexin::IFrame> frame;
            CoCreateInstance(Strainexin::CLSID_ImageFrame, nullptr, CLSCTX_ALL, __uuidof(Strainexin::IFrame),
                             reinterpret_cast<void**>(&frame));
            ATL::CComQIPtr<Strainexin::IImageFrameSetup> setup(frame);
            setup->SetImage(image);
            sink->put_Mode(0);
            sink->PushFrame(frame, -1);
            // The top rows written so far: more regions of the frame follow (none comes here).
            setup->UpdateRegion(0, 0, width, rows, 0, -1, partial ? VARIANT_TRUE : VARIANT_FALSE);
            filter.Flush();
            filter.Input()->Disconnect();

            std::lock_guard lock(handed.mutex);
            std::string why;
            const bool shouldShow = kind.shape != Shape::Opaque && kind.shape != Shape::Foreign;
            if (!shouldShow) {
                if (!handed.values.empty())
                    why = "drawn although it cannot be shown";
                else if (handed.reasons.size() != 1 || handed.reasons[0].find(kind.named) == std::wstring::npos)
                    why = "not refused once with a reason naming the pixels";
                else
                    ++refused;
            } else if (!handed.reasons.empty()) {
                why = "refused: " + std::string(handed.reasons[0].begin(), handed.reasons[0].end());
            } else if (handed.types.empty()) {
                why = "nothing shown";
            } else {
                const std::size_t last = handed.types.size() - 1;
                const PT type = handed.types[last];
                const PT expected = kind.shape == Shape::Complex ? PT::Float32
                                    : kind.shape == Shape::Colour ? (kind.channels == 3 && kind.blueFirst ? PT::BGR24 : PT::RGB24)
                                    : static_cast<PT>(*PixelbankStandIn::PixelTypes::FromEncodingBits(kind.encoding, kind.bits));
                if (type != expected)
                    why = "shown as pixel type " + std::to_string(int(type));
                else if (kind.shape == Shape::Colour ? handed.bytes[last] != truthBytes : handed.values[last] != truth)
                    why = "other pixels shown";
                // The statistics over the rows delivered, by a plain loop (NaN and infinite values
                // left out; the floats here are all finite).
                double least = INFINITY, most = -INFINITY, sum = 0, squares = 0;
                for (double v : truth) {
                    least = std::min(least, v);
                    most = std::max(most, v);
                    sum += v;
                    squares += v * v;
                }
                double mean = sum / double(truth.size());
                double deviation = std::sqrt(std::max(0.0, squares / double(truth.size()) - mean * mean));
                // Integer and float frames: about the first value, in long doubles (every
                // difference of two of their values is exact there), in two passes.
                double meanTolerance = 1e-9, deviationTolerance = 1e-6;   // of the largest magnitude
                if (!exact.empty()) {
                    const long double n = static_cast<long double>(exact.size()), origin = exact.front();
                    long double offsets = 0;
                    for (long double v : exact)
                        offsets += v - origin;
                    const long double offset = offsets / n;
                    long double squared = 0;
                    for (long double v : exact)
                        squared += ((v - origin) - offset) * ((v - origin) - offset);
                    mean = static_cast<double>(origin + offset);
                    deviation = static_cast<double>(std::sqrt(squared / n));
                    meanTolerance = 8 * 2.2e-16;
                    deviationTolerance = 0;
                }
                const auto& s = handed.statistics[last];
                const double scale = std::max({std::fabs(least), std::fabs(most), 1.0});
                if (why.empty() && (s.minimum != least || s.maximum != most))
                    why = kind.shape == Shape::Colour && std::fabs(s.minimum - least) < 1e-9 && std::fabs(s.maximum - most) < 1e-9
                              ? ""
                              : "other extremes";
                if (why.empty() && std::fabs(s.mean - mean) > meanTolerance * scale)
                    why = "another mean";
                if (why.empty() && std::fabs(s.standardDeviation - deviation) > deviationTolerance * scale + 1e-10 * deviation)
                    why = "another deviation";
                if (why.empty() && handed.counted[last] != truth.size())
                    why = "the histogram counts " + std::to_string(handed.counted[last]) + " of " + std::to_string(truth.size());
                if (why.empty())
                    ++right;
            }
            if (!why.empty()) {
                ++wrong;
                if (firstWrong.empty())
                    firstWrong = why + " (" + std::to_string(width) + " x " + std::to_string(height) +
                                 (partial ? ", " + std::to_string(rows) + " rows delivered" : "") + ")";
            }
        }
        std::printf("%-38s shown right %3d   refused with the reason %3d   wrong %3d%s%s\n", kind.name, right, refused, wrong,
                    firstWrong.empty() ? "" : ": ", firstWrong.c_str());
        wrongTotal += wrong;
    }
    return wrongTotal;
}

} // namespace DisplayRun

int main(int argc, char** argv)
{
    const int frames = argc > 1 ? std::atoi(argv[1]) : 60;
    const unsigned seed = argc > 2 ? unsigned(std::strtoul(argv[2], nullptr, 10)) : 169u;
    CoInitializeEx(nullptr, COINIT_MULTITHREADED);
    const int wrong = DisplayRun::Run(frames, seed);
    CoUninitialize();
    std::printf("%s\n", wrong ? "SOME RESULTS ARE WRONG" : "every result right or refused with its reason");
    return wrong ? 1 : 0;
}

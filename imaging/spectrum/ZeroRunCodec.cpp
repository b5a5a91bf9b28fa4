#include "ZeroRunCodec.h"

#include <bit>
#include <cstdint>
#include <cstring>
#include <stdexcept>
#include <string>

namespace Qyr::Imaging::Spectrum {

template <class T>
std::size_t ZreCompress(const T* source, std::ptrdiff_t stride, std::size_t n, unsigned char* destination)
{
    unsigned char* out = destination;
    const T* in = source;
    // Values of all-zero bits are looked at sixteen bytes at a time inside a run of a contiguous
    // source.
    constexpr std::size_t Block = 16 / sizeof(T);
    std::size_t i = 0;
    while (i < n) {
        const T value = *in;
        std::memcpy(out, &value, sizeof(T));
        out += sizeof(T);
        in += stride;
        ++i;
        if (value != T(0))
            continue;
        // A zero: the count byte says how many further zeros (at most 255) it stands for.
        unsigned int further = 0;
        if (stride == 1) {
            while (i + Block <= n && further + Block <= 255) {
                std::uint64_t bits[2];
                std::memcpy(bits, in, 16);
                if ((bits[0] | bits[1]) != 0) {
                    // The zeros before the first value with a bit set (in memory order) belong to
                    // the run as well; that value itself is left to the comparison below.
                    if constexpr (std::endian::native == std::endian::little) {
                        const unsigned byte = bits[0] != 0 ? unsigned(__builtin_ctzll(bits[0])) / 8
                                                           : 8 + unsigned(__builtin_ctzll(bits[1])) / 8;
                        const std::size_t zeros = byte / sizeof(T);
                        in += zeros;
                        i += zeros;
                        further += static_cast<unsigned int>(zeros);
                    }
                    break;
                }
                in += Block;
                i += Block;
                further += static_cast<unsigned int>(Block);
            }
        }
        while (i < n && further < 255 && *in == T(0)) {
            in += stride;
            ++i;
            ++further;
        }
        *out++ = static_cast<unsigned char>(further);
    }
    return static_cast<std::size_t>(out - destination);
}

namespace ZreDetail {
[[noreturn]] void ThrowCountMismatch(std::size_t produced, std::size_t count)
{
    throw std::runtime_error("ZreDecompress(): decompressed " + std::to_string(produced) + " instead of " +
                             std::to_string(count) + " symbols\n");
}

// Takes the symbols from byte `position` on, `produced` values being done, up to `count` values,
// checking the code on the way; each stored value goes to place(index, value), zeros included.
template <class T, class Place>
void WalkSymbols(const unsigned char* source, std::size_t sourceSize, std::size_t count, std::size_t produced,
                 std::size_t position, Place place)
{
    while (produced < count) {
        if (sourceSize - position < sizeof(T))
            ThrowCountMismatch(produced, count);   // the code ends early
        T value;
        std::memcpy(&value, source + position, sizeof(T));
        position += sizeof(T);
        place(produced++, value);
        if (value != T(0))
            continue;
        if (position == sourceSize) {
            if (produced == count)
                break;   // the final count byte is missing but nothing more was due
            ThrowCountMismatch(produced, count);
        }
        produced += source[position++];
    }
    if (produced != count)
        ThrowCountMismatch(produced, count);
}
} // namespace ZreDetail

template <class T>
void ZreDecompress(const unsigned char* source, T* destination, std::size_t count, std::size_t sourceSize)
{
    if (!source) {
        // A pixel never written; a pixel of no values may come with no destination at all.
        if (count != 0)
            std::memset(static_cast<void*>(destination), 0, count * sizeof(T));
        return;
    }
    // Every value starts as zero; the code then places its values, and a run of zeros is only
    // skipped.
    if (count != 0)
        std::memset(static_cast<void*>(destination), 0, count * sizeof(T));
    std::size_t produced = 0;
    std::size_t position = 0;
    // While the code surely holds a value and the byte after it, a symbol is taken without
    // branches on its value (a count that passes the end is found below).
    while (produced < count && sourceSize - position >= sizeof(T) + 1) {
        T value;
        std::memcpy(&value, source + position, sizeof(T));
        position += sizeof(T);
        destination[produced] = value;
        const bool zero = value == T(0);
        const std::size_t further = source[position];
        produced += 1 + (zero ? further : 0);
        position += zero ? 1 : 0;
    }
    ZreDetail::WalkSymbols<T>(source, sourceSize, count, produced, position,
                              [destination](std::size_t i, T value) { destination[i] = value; });
}

template <class T>
void ZreScatter(const unsigned char* source, std::size_t sourceSize, std::size_t count, std::size_t first,
                std::size_t end, unsigned char* destination, std::ptrdiff_t strideBytes)
{
    if (!source)
        return;   // all zeros
    ZreDetail::WalkSymbols<T>(source, sourceSize, count, 0, 0, [&](std::size_t i, T value) {
        if (value != T(0) && i >= first && i < end)
            std::memcpy(destination + static_cast<std::ptrdiff_t>(i - first) * strideBytes, &value, sizeof(T));
    });
}

#define QYR_ZRE_INSTANTIATE(T)                                                                     \
    template std::size_t ZreCompress<T>(const T*, std::ptrdiff_t, std::size_t, unsigned char*);    \
    template void ZreDecompress<T>(const unsigned char*, T*, std::size_t, std::size_t);            \
    template void ZreScatter<T>(const unsigned char*, std::size_t, std::size_t, std::size_t, std::size_t, \
                                unsigned char*, std::ptrdiff_t);                                   \
    std::size_t CompressZeroRuns(const T* values, std::ptrdiff_t stride, std::size_t count, unsigned char* destination) \
    {                                                                                              \
        return ZreCompress<T>(values, stride, count, destination);                                 \
    }

QYR_ZRE_INSTANTIATE(std::uint8_t)
QYR_ZRE_INSTANTIATE(std::uint16_t)
QYR_ZRE_INSTANTIATE(std::uint32_t)
QYR_ZRE_INSTANTIATE(float)
QYR_ZRE_INSTANTIATE(double)

#undef QYR_ZRE_INSTANTIATE

} // namespace Qyr::Imaging::Spectrum

#include "ZeroRunCodec.h"

#include <cstring>
#include <stdexcept>
#include <string>

namespace Qyr::Imaging::Spectrum {

template <class T>
std::size_t ZreCompress(const T* source, std::ptrdiff_t stride, std::size_t n, unsigned char* destination)
{
    if (n == 0)
        return 0;
    unsigned char* out = destination;
    const auto put = [&out](T value) {
        std::memcpy(out, &value, sizeof(T));
        out += sizeof(T);
    };
    const T* in = source;
    T value = *in;
    put(value);
    bool inRun = value == T(0);
    unsigned int further = 0;   // further zeros of the current group
    for (std::size_t i = 1; i < n; ++i) {
        in += stride;
        value = *in;
        const bool zero = value == T(0);
        if (inRun && zero && further < 255) {
            ++further;
            continue;
        }
        if (inRun)
            *out++ = static_cast<unsigned char>(further);
        put(value);
        inRun = zero;
        further = 0;
    }
    if (inRun)
        *out++ = static_cast<unsigned char>(further);
    return static_cast<std::size_t>(out - destination);
}

namespace ZreDetail {
[[noreturn]] void ThrowCountMismatch(std::size_t produced, std::size_t count)
{
    throw std::runtime_error("ZreDecompress(): decompressed " + std::to_string(produced) + " instead of " +
                             std::to_string(count) + " symbols\n");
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
    std::size_t produced = 0;
    std::size_t position = 0;
    while (produced < count) {
        if (sourceSize - position < sizeof(T))
            ZreDetail::ThrowCountMismatch(produced, count);   // the code ends early
        T value;
        std::memcpy(&value, source + position, sizeof(T));
        position += sizeof(T);
        destination[produced++] = value;
        if (value != T(0))
            continue;
        if (position == sourceSize) {
            if (produced == count)
                break;   // the final count byte is missing but nothing more was due
            ZreDetail::ThrowCountMismatch(produced, count);
        }
        const std::size_t further = source[position++];
        const std::size_t room = count - produced;
        std::memset(static_cast<void*>(destination + produced), 0, (further < room ? further : room) * sizeof(T));
        produced += further;
    }
    if (produced != count)
        ZreDetail::ThrowCountMismatch(produced, count);
}

#define QYR_ZRE_INSTANTIATE(T)                                                                     \
    template std::size_t ZreCompress<T>(const T*, std::ptrdiff_t, std::size_t, unsigned char*);    \
    template void ZreDecompress<T>(const unsigned char*, T*, std::size_t, std::size_t);            \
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

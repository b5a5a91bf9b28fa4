// The zero-run code's decoder. The first byte picks the value type (low 3 bits, modulo 5), the
// second and third the number of values (little-endian, low 12 bits: at most 4095, which still
// spans runs of many groups); the rest is the code. ZreDecompress may only raise
// std::runtime_error. A code that decodes is encoded again and must decode to the same values
// (zeros compare equal whatever their sign).

#include "FuzzSupport.h"

#include "spectrum/ZeroRunCodec.h"

#include <cstring>
#include <memory>
#include <stdexcept>
#include <vector>

namespace ZeroRunFuzz {

template <class T>
bool SameValue(const T& a, const T& b)
{
    if (a == T(0) && b == T(0))
        return true;
    return std::memcmp(&a, &b, sizeof(T)) == 0;
}

template <class T>
void Decode(const std::uint8_t* code, std::size_t codeSize, std::size_t count)
{
    using Qyr::Imaging::Spectrum::ZreCompress;
    using Qyr::Imaging::Spectrum::ZreDecompress;
    // Exactly `count` values of their own allocation, so a write past the end is caught.
    std::unique_ptr<T[]> values(new T[count]);
    try {
        ZreDecompress<T>(code, values.get(), count, codeSize);
    } catch (const std::runtime_error&) {
        return;
    }
    std::vector<unsigned char> again(2 * count * sizeof(T));
    const std::size_t written = ZreCompress<T>(values.get(), 1, count, again.data());
    if (written > again.size())
        std::abort();
    std::unique_ptr<T[]> decoded(new T[count]);
    ZreDecompress<T>(again.data(), decoded.get(), count, written);
    for (std::size_t i = 0; i < count; ++i) {
        if (!SameValue(values[i], decoded[i]))
            std::abort();   // the encoder and the decoder disagree
    }
}

} // namespace ZeroRunFuzz

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    if (size < 3)
        return 0;
    const unsigned type = (data[0] & 7u) % 5u;
    const std::size_t count = (std::size_t(data[1]) | (std::size_t(data[2]) << 8)) & 0x0FFFu;
    // A code of no bytes is a null source (count zeros); otherwise the bytes after the header.
    const std::uint8_t* code = size > 3 ? data + 3 : nullptr;
    const std::size_t codeSize = size - 3;
    switch (type) {
    case 0: ZeroRunFuzz::Decode<std::uint8_t>(code, codeSize, count); break;
    case 1: ZeroRunFuzz::Decode<std::uint16_t>(code, codeSize, count); break;
    case 2: ZeroRunFuzz::Decode<std::uint32_t>(code, codeSize, count); break;
    case 3: ZeroRunFuzz::Decode<float>(code, codeSize, count); break;
    default: ZeroRunFuzz::Decode<double>(code, codeSize, count); break;
    }
    return 0;
}

#pragma once
// The zero-run code (ZRE) of mostly-zero spectra. Every value is stored unchanged, in the
// machine's little-endian byte order; each stored zero is followed by one byte counting the
// further zeros of its run (0 to 255), so a run of k zeros takes ceil(k / 256) groups. The code
// has no header and no length: the reader must know the number of values. A value is zero when
// it compares equal to zero (+0.0 and -0.0 both; NaN is not); further zeros of a group decode
// as all-zero bytes. The code of n values never exceeds 2 * n * sizeof(T) bytes.
//
// Both functions exist for the five value types of the spectrum encodings: std::uint8_t,
// std::uint16_t, std::uint32_t, float and double.

#include <cstddef>
#include <cstdint>

namespace Qyr::Imaging::Spectrum {

// Encodes n values read every `stride` elements from `source` into `destination` (room for
// 2 * n * sizeof(T) bytes) and returns the number of bytes written; n = 0 writes nothing.
template <class T>
std::size_t ZreCompress(const T* source, std::ptrdiff_t stride, std::size_t n, unsigned char* destination);

// Decodes `count` values from the `sourceSize` bytes at `source` into `destination`. A null
// source gives `count` zeros. A code that yields a different number of values, or that ends
// before `count` values, raises std::runtime_error
// "ZreDecompress(): decompressed <produced> instead of <count> symbols\n"; no byte beyond
// `sourceSize` is read and no value beyond `count` is written.
template <class T>
void ZreDecompress(const unsigned char* source, T* destination, std::size_t count, std::size_t sourceSize);

// Decodes a code of `count` values as ZreDecompress does (the same errors) but writes only the
// values that are not zero, and of those only values first..end-1: value i to the T at
// destination + (i - first) * strideBytes. Every other destination value is left as it is.
template <class T>
void ZreScatter(const unsigned char* source, std::size_t sourceSize, std::size_t count, std::size_t first,
                std::size_t end, unsigned char* destination, std::ptrdiff_t strideBytes);

// The encoder under the name the cube stores use: the same code as ZreCompress.
std::size_t CompressZeroRuns(const std::uint8_t* values, std::ptrdiff_t stride, std::size_t count, unsigned char* destination);
std::size_t CompressZeroRuns(const std::uint16_t* values, std::ptrdiff_t stride, std::size_t count, unsigned char* destination);
std::size_t CompressZeroRuns(const std::uint32_t* values, std::ptrdiff_t stride, std::size_t count, unsigned char* destination);
std::size_t CompressZeroRuns(const float* values, std::ptrdiff_t stride, std::size_t count, unsigned char* destination);
std::size_t CompressZeroRuns(const double* values, std::ptrdiff_t stride, std::size_t count, unsigned char* destination);

} // namespace Qyr::Imaging::Spectrum

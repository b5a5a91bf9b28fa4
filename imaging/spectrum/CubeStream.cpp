// ReadSpectrumCube: the reading side of the "ccube" and "scube" streams.

#include "CompressedSpectrumImage.h"
#include "SparseSpectrumImage.h"

#include "thread/ThreadPool.h"

#include <fmt/format.h>

#include <cstring>
#include <istream>
#include <sstream>
#include <stdexcept>
#include <string>

namespace Qyr::Imaging::Spectrum {

namespace CubeReadDetail {

// Being [[noreturn]], it can end a failed check without a return after it; the stream is left
// wherever reading stopped.
[[noreturn]] void Refuse(const std::string& what)
{
    throw std::runtime_error("ReadSpectrumCube: " + what);
}

// Measures by seeking to the end and back, so the stream must be seekable; on success the read
// position is unchanged.
std::int64_t BytesLeft(std::istream& in)
{
    const auto here = in.tellg();
    if (here == std::streampos(-1))
        Refuse("the stream cannot tell its length");
    in.seekg(0, std::ios::end);
    const auto end = in.tellg();
    in.seekg(here);
    // Testing the stream as well catches a failed seek back, after which later reads would start
    // at the wrong place.
    if (end == std::streampos(-1) || !in)
        Refuse("the stream cannot tell its length");
    return static_cast<std::int64_t>(end - here);
}

} // namespace CubeReadDetail

std::unique_ptr<SparseSpectrumImageBase> ReadSpectrumCube(std::istream& in)
{
    using namespace CubeReadDetail;
    unsigned char signature[8];
    if (!in.read(reinterpret_cast<char*>(signature), 8))
        Refuse("the stream is shorter than a signature");
    const bool compressed = std::memcmp(signature, CompressedCubeSignature, 8) == 0;
    const bool sparse = std::memcmp(signature, SparseCubeSignature, 8) == 0;
    if (!compressed && !sparse)
        Refuse("unknown signature");
    unsigned char lengthBytes[8];
    if (!in.read(reinterpret_cast<char*>(lengthBytes), 8))
        Refuse("the stream ends before the header length");
    // The length is little-endian, so the loop starts at the last byte: bytes 10 01 00 00 00 00 00
    // 00 (hex) give 0x110 = 272.
    std::uint64_t n = 0;
    for (int i = 7; i >= 0; --i)
        n = (n << 8) | lengthBytes[i];
    // Checked before the string is allocated, so a corrupt length cannot request more memory than
    // the stream has bytes.
    const std::int64_t left = BytesLeft(in);
    if (n > static_cast<std::uint64_t>(left))
        Refuse(fmt::format("the header length {} exceeds the {} bytes left", n, left));
    std::string archive(static_cast<std::size_t>(n), '\0');
    if (n && !in.read(archive.data(), static_cast<std::streamsize>(n)))
        Refuse("the header is cut short");
    SpectrumHeader header;
    {
        // Parsing a separate copy keeps the header reader from running on into the cells; it must
        // end exactly at n, since the data that follows is read from there.
        std::istringstream archiveStream(archive);
        ReadSpectrumHeader(archiveStream, header);
        const auto used = archiveStream.tellg();
        if (used == std::streampos(-1) || static_cast<std::uint64_t>(used) != n)
            Refuse(fmt::format("the archived header does not occupy the {} bytes its length gives", n));
    }
    if (header.size.width < 0 || header.size.height < 0 || header.bin_count < 0)
        Refuse("the header gives a negative size");
    if (header.encoding < UInt8 || header.encoding > Float64)
        Refuse(fmt::format("the header gives encoding {}", static_cast<int>(header.encoding)));
    const std::int64_t rest = BytesLeft(in);
    if (compressed) {
        // A bad shape here comes from the stream, not from a caller's argument, so it is rethrown
        // as the runtime_error used for the other refusals.
        try {
            CompressedSpectrumImage::CheckShape(header.encoding, header.bin_count, header.size);
        } catch (const std::invalid_argument& e) {
            Refuse(e.what());
        }
        // Each cell takes at least its 2-byte length, so 100 rows of 1000 bins need 200000 bytes.
        // This is only a lower bound, tested before the image is built.
        const std::int64_t cells = static_cast<std::int64_t>(header.size.height) * header.bin_count;
        if (cells * 2 > rest)
            Refuse(fmt::format("{} cells cannot fit the {} bytes left", cells, rest));
        // The pool lives only until this function returns, so the image must not keep a reference
        // to it.
        Thread::SingleThreadedPool pool;
        return std::make_unique<CompressedSpectrumImage>(pool, header.encoding, header.bin_count, header.size,
                                                         header.info, &in);
    }
    // Widened before multiplying, because two large int sizes would overflow 32 bits.
    const std::int64_t pixels = static_cast<std::int64_t>(header.size.width) * header.size.height;
    if (pixels > INT32_MAX)
        Refuse(fmt::format("an image of {} pixels is outside the supported range", pixels));
    // Also a lower bound: 512 x 512 pixels need 8 + 4 * 262144 = 1048584 bytes.
    if (8 + 4 * pixels > rest)
        Refuse(fmt::format("the row starts of {} pixels cannot fit the {} bytes left", pixels, rest));
    return CreateSparseSpectrumImage(header.encoding, header.bin_count, header.size, header.info, &in);
}

} // namespace Qyr::Imaging::Spectrum

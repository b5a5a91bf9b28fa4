/*
 * Saves and loads spectrum headers and gives the byte size of each encoding. The portable form
 * goes straight through its archive. For the native form the preamble is parsed here first, boost
 * then reads the rest, and a thread-local scope tells the count checks in the loaders which stream
 * buffer belongs to the archive. That scope has to be in place before loading starts.
 */
#include "SpectrumRecords.h"

#include "SpectrumEncoding.h"
#include "SpectrumSerialization.h"

#include <boost/archive/archive_exception.hpp>
#include <boost/archive/binary_iarchive.hpp>

#include <cstring>
#include <sstream>
#include <stdexcept>

namespace Qyr::Imaging::Spectrum {

void ThrowEncodingNotImplemented()
{
    throw std::runtime_error("SWITCH_SPECTRUMENCODING: Encoding not implemented");
}

std::size_t EncodingSize(int encoding)
{
    return DispatchEncoding(encoding, [](auto type) { return sizeof(typename decltype(type)::type); });
}

EdxSpectrumAcquisitionInfo& InitDefaultEdsAcquisitionInfo(EdxSpectrumAcquisitionInfo& info)
{
    // The defaults come from the member initializers of the struct, so a changed default needs no
    // edit here.
    info = EdxSpectrumAcquisitionInfo{};
    return info;
}

std::size_t WriteSpectrumHeader(std::ostream& stream, const SpectrumHeader& header)
{
    const auto before = stream.tellp();
    {
        PortableArchive::portable_oarchive archive(stream, 0);
        archive << header;
    }
    const auto after = stream.tellp();
    // A position of -1 means the stream cannot report one; the result is then 0 although bytes may
    // have been written. Positions 100 and 340 give 240.
    return before == std::streampos(-1) || after == std::streampos(-1) ? 0 : static_cast<std::size_t>(after - before);
}

std::size_t WriteSpectrumHeader(const SpectrumHeader& header)
{
    // The length varies with the content, for instance with the optional EDX and EELS parts, so
    // the header is really serialized into memory and measured.
    std::ostringstream stream(std::ios::binary);
    return WriteSpectrumHeader(stream, header);
}

void ReadSpectrumHeader(std::istream& stream, SpectrumHeader& header)
{
    PortableArchive::portable_iarchive archive(stream, 0);
    archive >> header;
}

namespace SerializationDetail {

namespace {
// Kept per thread, so that loads running in parallel do not see each other's buffer.
thread_local const void* t_nativeArchive = nullptr;
thread_local std::streambuf* t_nativeBuffer = nullptr;
} // namespace

// Remembers the previous pair so that scopes can nest; they must end in reverse order of creation.
NativeBufferScope::NativeBufferScope(const void* archive, std::streambuf* buffer)
    : m_previousArchive(t_nativeArchive), m_previousBuffer(t_nativeBuffer)
{
    t_nativeArchive = archive;
    t_nativeBuffer = buffer;
}

NativeBufferScope::~NativeBufferScope()
{
    t_nativeArchive = m_previousArchive;
    t_nativeBuffer = m_previousBuffer;
}

std::streambuf* NativeBufferOf(const void* archive)
{
    // Only the archive of the innermost scope matches. Any other gets null, and CheckStoredCount
    // then applies just the cap.
    return archive == t_nativeArchive ? t_nativeBuffer : nullptr;
}

void RefuseStoredCount()
{
    boost::serialization::throw_exception(
        boost::archive::archive_exception(boost::archive::archive_exception::input_stream_error));
}

// The header of boost's native binary archive, read here rather than by boost, which would
// allocate its signature string at whatever length the stream claims: the signature
// "serialization::archive" with its 8-byte length, the library version (one byte, followed by
// a zero byte from version 6 on; version 7 may lack it) and the sizes of int, long, float and
// double with an int 1 for the byte order.
unsigned int ReadNativeHeader(std::streambuf& buffer)
{
    const auto fail = [](const std::string& what) { throw std::runtime_error("native binary archive: " + what); };
    static const char kSignature[] = "serialization::archive";
    constexpr std::size_t kSignatureLength = sizeof kSignature - 1;
    unsigned char bytes[8 + kSignatureLength];
    // Reads a fixed 30 bytes, 8 for the length and 22 for the signature; a shorter stream is
    // refused.
    if (buffer.sgetn(reinterpret_cast<char*>(bytes), sizeof bytes) != std::streamsize(sizeof bytes))
        RefuseStoredCount();
    std::uint64_t length = 0;
    std::memcpy(&length, bytes, 8);
    if (length != kSignatureLength || std::memcmp(bytes + 8, kSignature, kSignatureLength) != 0)
        fail("invalid signature");
    const int version = buffer.sbumpc();
    if (version == std::char_traits<char>::eof())
        RefuseStoredCount();
    if (version >= 8 || version == 6)
        buffer.sbumpc();
    else if (version == 7 && buffer.sgetc() == 0)
        buffer.sbumpc();
    if (unsigned(version) > unsigned(boost::archive::BOOST_ARCHIVE_VERSION()))
        fail("library version " + std::to_string(version) + " is newer than " +
             std::to_string(unsigned(boost::archive::BOOST_ARCHIVE_VERSION())));
    unsigned char sizes[4];
    std::int32_t one = 0;
    if (buffer.sgetn(reinterpret_cast<char*>(sizes), 4) != 4 ||
        buffer.sgetn(reinterpret_cast<char*>(&one), 4) != 4)
        RefuseStoredCount();
    // The size of long must be 8, so files from platforms with a 4-byte long are refused. With the
    // opposite byte order the stored 1 would read as 16777216.
    if (sizes[0] != 4 || sizes[1] != 8 || sizes[2] != 4 || sizes[3] != 8 || one != 1)
        fail("written on an incompatible platform");
    return static_cast<unsigned int>(version);
}

} // namespace SerializationDetail

void ReadSpectrumHeaderNative(std::istream& stream, SpectrumHeader& header)
{
    const unsigned int version = SerializationDetail::ReadNativeHeader(*stream.rdbuf());
    boost::archive::binary_iarchive archive(stream, boost::archive::no_header | boost::archive::no_codecvt);
    // With no_header boost does not read the version itself, yet the loaders branch on it, for
    // example to decide whether an item version follows a count.
    archive.set_library_version(boost::serialization::library_version_type(version));
    const SerializationDetail::NativeBufferScope scope(&archive, stream.rdbuf());
    archive >> header;
}

} // namespace Qyr::Imaging::Spectrum

#include "PortableArchive.h"

#include <boost/archive/archive_exception.hpp>
#include <boost/archive/impl/archive_serializer_map.ipp>
#include <boost/archive/impl/basic_binary_oarchive.ipp>
#include <boost/archive/impl/basic_binary_oprimitive.ipp>
#include <boost/serialization/throw_exception.hpp>

#include <cmath>
#include <cstdio>
#include <cstring>
#include <limits>
#include <stdexcept>

namespace boost::archive {
template class basic_binary_oprimitive<Qyr::Imaging::PortableArchive::portable_oarchive, char, std::char_traits<char>>;
template class basic_binary_oarchive<Qyr::Imaging::PortableArchive::portable_oarchive>;
template class detail::archive_serializer_map<Qyr::Imaging::PortableArchive::portable_oarchive>;
template class detail::archive_serializer_map<Qyr::Imaging::PortableArchive::portable_iarchive>;
} // namespace boost::archive

namespace Qyr::Imaging::PortableArchive {

namespace ArchiveDetail {

constexpr std::uint64_t kExponentMask = 0x7FF0000000000000ull;
constexpr std::uint64_t kNanPattern = 0x7FFFFFFFFFFFFFFFull;
constexpr std::uint64_t kPositiveInfinity = 0x7FF0000000000000ull;
constexpr std::uint64_t kNegativeInfinity = 0xFFF0000000000000ull;
// Longest string accepted when the stream cannot tell how much is left (strings are class names).
constexpr std::uint64_t kMaxStringLength = 4096;

[[noreturn]] void ThrowInputStreamError()
{
    boost::serialization::throw_exception(
        boost::archive::archive_exception(boost::archive::archive_exception::input_stream_error));
}

} // namespace ArchiveDetail

std::optional<std::uint64_t> RemainingBytes(std::streambuf& buffer)
{
    const auto here = buffer.pubseekoff(0, std::ios_base::cur, std::ios_base::in);
    if (here == std::streampos(-1))
        return std::nullopt;
    const auto end = buffer.pubseekoff(0, std::ios_base::end, std::ios_base::in);
    buffer.pubseekpos(here, std::ios_base::in);
    if (end == std::streampos(-1) || end < here)
        return std::nullopt;
    return static_cast<std::uint64_t>(end - here);
}

// ---- output -----------------------------------------------------------------------------

namespace ArchiveDetail {

std::streamsize PassThroughBuffer::xsputn(const char* data, std::streamsize count)
{
    return m_target ? m_target->sputn(data, count) : 0;
}

PassThroughBuffer::int_type PassThroughBuffer::overflow(int_type c)
{
    if (traits_type::eq_int_type(c, traits_type::eof()))
        return traits_type::not_eof(c);
    return m_target ? m_target->sputc(traits_type::to_char_type(c)) : traits_type::eof();
}

} // namespace ArchiveDetail

portable_oarchive::portable_oarchive(std::ostream& stream, unsigned int flags)
    : PassThroughHolder(stream),
      primitive_base_t(passThrough, 0 != (flags & boost::archive::no_codecvt)),
      archive_base_t(flags)
{
    if (0 == (flags & boost::archive::no_header)) {
        const unsigned char magic = 0x7F;
        save_binary(&magic, 1);
        save(kLibraryVersion);
    }
}

void portable_oarchive::SaveBytes(std::uint64_t bits, int count, bool negative)
{
    unsigned char bytes[9];
    bytes[0] = static_cast<unsigned char>(negative ? -count : count);
    for (int i = 0; i < count; ++i)
        bytes[1 + i] = static_cast<unsigned char>(bits >> (8 * i));
    save_binary(bytes, static_cast<std::size_t>(count) + 1);
}

void portable_oarchive::SaveSigned(std::int64_t value)
{
    if (value == 0) {
        SaveBytes(0, 0, false);
        return;
    }
    // The fewest low-order bytes that, completed with all-zero or all-one bytes, give the value.
    int count = 0;
    std::int64_t rest = value;
    do {
        rest >>= 8;   // arithmetic shift
        ++count;
    } while (rest != 0 && rest != -1);
    SaveBytes(static_cast<std::uint64_t>(value), count, value < 0);
}

void portable_oarchive::SaveUnsigned(std::uint64_t value)
{
    int count = 0;
    for (std::uint64_t rest = value; rest != 0; rest >>= 8)
        ++count;
    SaveBytes(value, count, false);
}

void portable_oarchive::save(const bool& value)
{
    const unsigned char bytes[2] = {1, 'T'};
    if (value)
        save_binary(bytes, 2);
    else
        SaveBytes(0, 0, false);
}

void portable_oarchive::save(const double& value)
{
    std::uint64_t bits = 0;
    std::memcpy(&bits, &value, sizeof bits);
    if ((get_flags() & refuse_non_finite) && (bits & ArchiveDetail::kExponentMask) == ArchiveDetail::kExponentMask)
        throw std::runtime_error("no NaN support");
    switch (std::fpclassify(value)) {
    case FP_ZERO:
    case FP_SUBNORMAL:
    case FP_NORMAL:
        break;
    case FP_NAN:
        bits = ArchiveDetail::kNanPattern;
        break;
    case FP_INFINITE:
        bits = std::signbit(value) ? ArchiveDetail::kNegativeInfinity : ArchiveDetail::kPositiveInfinity;
        break;
    default:
        throw std::runtime_error("floating point class not supported");
    }
    SaveUnsigned(bits);
}

void portable_oarchive::save(const std::string& value)
{
    SaveUnsigned(value.size());
    if (!value.empty())
        save_binary(value.data(), value.size());
}

void portable_oarchive::save(const boost::serialization::collection_size_type& count)
{
    SaveUnsigned(static_cast<std::size_t>(count));
}

void portable_oarchive::save(const boost::serialization::item_version_type& version)
{
    SaveUnsigned(static_cast<unsigned int>(version));
}

void portable_oarchive::save(const boost::serialization::library_version_type& version)
{
    SaveUnsigned(static_cast<std::uint16_t>(version));
}

void portable_oarchive::save_override(const boost::archive::tracking_type& tracking)
{
    // The tracking flag is written in integer form: 00 or 01 01.
    SaveUnsigned(tracking.t ? 1u : 0u);
}

void portable_oarchive::save_override(const boost::archive::class_name_type& name)
{
    save(std::string(name));
}

void portable_oarchive::save_override(const boost::archive::class_id_type& id)
{
    save(static_cast<std::int16_t>(id));
}

void portable_oarchive::save_override(const boost::archive::class_id_reference_type& id)
{
    save(static_cast<std::int16_t>(static_cast<const boost::archive::class_id_type&>(id)));
}

void portable_oarchive::save_override(const boost::archive::object_id_type& id)
{
    save(static_cast<std::uint32_t>(id));
}

void portable_oarchive::save_override(const boost::archive::object_reference_type& id)
{
    save(static_cast<std::uint32_t>(static_cast<const boost::archive::object_id_type&>(id)));
}

void portable_oarchive::save_override(const boost::archive::version_type& version)
{
    save(static_cast<std::uint32_t>(version));
}

// ---- input ------------------------------------------------------------------------------

portable_iarchive::portable_iarchive(std::istream& stream, unsigned int flags)
    : archive_base_t(flags), m_buffer(*stream.rdbuf())
{
    if (0 != (flags & boost::archive::no_header)) {
        set_library_version(boost::serialization::library_version_type(kLibraryVersion));
        return;
    }
    unsigned char magic = 0;
    load_binary(&magic, 1);
    if (magic != 0x7F) {
        char text[96];
        std::snprintf(text, sizeof text, "portable archive: wrong signature byte 0x%02X (expected 0x7F)", magic);
        throw std::runtime_error(text);
    }
    std::uint16_t version = 0;
    load(version);
    if (version > kLibraryVersion)
        throw std::runtime_error("portable archive: library version " + std::to_string(version) +
                                 " is newer than " + std::to_string(kLibraryVersion));
    set_library_version(boost::serialization::library_version_type(version));
}

void portable_iarchive::load_binary(void* address, std::size_t count)
{
    const auto got = m_buffer.sgetn(static_cast<char*>(address), static_cast<std::streamsize>(count));
    if (got != static_cast<std::streamsize>(count))
        ArchiveDetail::ThrowInputStreamError();
}

std::uint64_t portable_iarchive::LoadInteger(std::size_t width, bool isSigned)
{
    signed char size = 0;
    load_binary(&size, 1);
    if (size == 0)
        return 0;
    if (!isSigned && size < 0)
        throw std::runtime_error("size cannot be negative");
    const int count = size < 0 ? -int(size) : int(size);
    if (static_cast<std::size_t>(count) > width)
        throw std::runtime_error("size is too sizey");
    unsigned char bytes[8] = {};
    load_binary(bytes, static_cast<std::size_t>(count));
    // The high bytes take the sign of the size byte; the stored bytes are not sign-extended.
    std::uint64_t bits = size < 0 ? ~std::uint64_t(0) : 0;
    for (int i = 0; i < count; ++i) {
        bits &= ~(std::uint64_t(0xFF) << (8 * i));
        bits |= std::uint64_t(bytes[i]) << (8 * i);
    }
    return bits;
}

void portable_iarchive::load(bool& value)
{
    unsigned char first = 0;
    load_binary(&first, 1);
    if (first == 0) {
        value = false;
        return;
    }
    if (first != 1)
        throw std::runtime_error("boolean load failed");
    unsigned char second = 0;
    load_binary(&second, 1);
    value = second != 0;
}

void portable_iarchive::load(double& value)
{
    const std::uint64_t bits = LoadInteger(8, false);
    std::memcpy(&value, &bits, sizeof value);
    if ((get_flags() & refuse_non_finite) && (bits & ArchiveDetail::kExponentMask) == ArchiveDetail::kExponentMask)
        throw std::runtime_error("nan error");
}

void portable_iarchive::load(std::string& value)
{
    const std::uint64_t length = LoadInteger(8, false);
    const auto remaining = RemainingBytes(m_buffer);
    if (remaining ? length > *remaining : length > ArchiveDetail::kMaxStringLength)
        ArchiveDetail::ThrowInputStreamError();   // refused before anything is allocated
    value.resize(static_cast<std::size_t>(length));
    if (length)
        load_binary(value.data(), value.size());
}

void portable_iarchive::load(boost::serialization::collection_size_type& count)
{
    // Archives before library version 6 stored collection sizes as 32-bit values.
    const bool wide = boost::serialization::library_version_type(6) <= get_library_version();
    count = boost::serialization::collection_size_type(static_cast<std::size_t>(LoadInteger(wide ? 8 : 4, false)));
}

void portable_iarchive::load(boost::serialization::item_version_type& version)
{
    version = boost::serialization::item_version_type(static_cast<unsigned int>(LoadInteger(4, false)));
}

void portable_iarchive::load_override(boost::archive::tracking_type& tracking)
{
    bool value = false;
    load(value);
    tracking = boost::archive::tracking_type(value);
}

void portable_iarchive::load_override(boost::archive::class_name_type& name)
{
    std::string text;
    load(text);
    if (text.size() > BOOST_SERIALIZATION_MAX_KEY_SIZE - 1)
        boost::serialization::throw_exception(
            boost::archive::archive_exception(boost::archive::archive_exception::invalid_class_name));
    std::memcpy(name.t, text.data(), text.size());
    name.t[text.size()] = '\0';
}

void portable_iarchive::load_override(boost::archive::class_id_type& id)
{
    std::int16_t value = 0;
    load(value);
    id = boost::archive::class_id_type(value);
}

void portable_iarchive::load_override(boost::archive::class_id_reference_type& id)
{
    std::int16_t value = 0;
    load(value);
    id = boost::archive::class_id_reference_type(boost::archive::class_id_type(value));
}

void portable_iarchive::load_override(boost::archive::object_id_type& id)
{
    std::uint32_t value = 0;
    load(value);
    id = boost::archive::object_id_type(value);
}

void portable_iarchive::load_override(boost::archive::object_reference_type& id)
{
    std::uint32_t value = 0;
    load(value);
    id = boost::archive::object_reference_type(boost::archive::object_id_type(value));
}

void portable_iarchive::load_override(boost::archive::version_type& version)
{
    std::uint32_t value = 0;
    load(value);
    version = boost::archive::version_type(value);
}

} // namespace Qyr::Imaging::PortableArchive

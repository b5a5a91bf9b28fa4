#pragma once
// The portable binary archive: a pair of boost.serialization archives whose bytes are the same
// on every platform. Integers are a size byte and only as many little-endian bytes as the value
// needs (the sign lives in the size byte), a bool is 00 or 01 54, a double is its IEEE bit
// pattern written as an unsigned 64-bit integer. The header is the byte 7F and the archive
// library version, always 17: the files this system reads and writes carry 17, whatever the
// installed boost.serialization calls its own version, and the archives report 17 to the
// serialization code.

#include <boost/archive/basic_archive.hpp>
#include <boost/archive/basic_binary_oarchive.hpp>
#include <boost/archive/basic_binary_oprimitive.hpp>
#include <boost/archive/detail/common_iarchive.hpp>
#include <boost/archive/detail/register_archive.hpp>
#include <boost/serialization/collection_size_type.hpp>
#include <boost/serialization/item_version_type.hpp>

#include <cstdint>
#include <istream>
#include <optional>
#include <ostream>
#include <streambuf>
#include <string>
#include <type_traits>

namespace Qyr::Imaging::PortableArchive {

// Archive flags beyond boost's no_header (1) and no_codecvt (2).
enum : unsigned int {
    refuse_non_finite = 0x40,   // infinite and NaN doubles are refused when saving and loading
};

// The archive library version written into and accepted from headers.
inline constexpr std::uint16_t kLibraryVersion = 17;

// Bytes left to read in a stream buffer, when it can tell (a seekable buffer); the loaders use
// it to refuse stored element counts that the rest of the stream cannot hold.
std::optional<std::uint64_t> RemainingBytes(std::streambuf& buffer);

namespace ArchiveDetail {

// The archive's own buffer in front of the caller's stream buffer: the bytes go straight through
// to the caller's buffer, while the locale changes and flushes that boost's primitive makes around
// its work (an imbue and a sync at construction, a sync and an imbue at destruction) stay here.
// So the caller's file buffer never loses its conversion facet (an imbue into a file buffer whose
// pending bytes cannot be written leaves it without one, and its next write throws
// std::bad_cast), and no destructor of the archive writes to the caller's stream: a failure
// reaches the caller once, as the exception of the write that met it.
class PassThroughBuffer final : public std::streambuf {
public:
    explicit PassThroughBuffer(std::streambuf* target) : m_target(target) {}

protected:
    std::streamsize xsputn(const char* data, std::streamsize count) override;
    int_type overflow(int_type c) override;
    int sync() override { return 0; }

private:
    std::streambuf* m_target;
};

// Holds the pass-through buffer, so that it exists before the primitive base is made over it.
struct PassThroughHolder {
    explicit PassThroughHolder(std::ostream& stream) : passThrough(stream.rdbuf()) {}
    PassThroughBuffer passThrough;
};

} // namespace ArchiveDetail

// Writes through ArchiveDetail::PassThroughBuffer: a stream that refuses bytes (a full disk)
// makes the save raise boost's archive_exception (output_stream_error), or the stream buffer's
// own exception, and the archive's destruction during that exception writes nothing.
class portable_oarchive
    : private ArchiveDetail::PassThroughHolder,
      public boost::archive::basic_binary_oprimitive<portable_oarchive, char, std::char_traits<char>>,
      public boost::archive::basic_binary_oarchive<portable_oarchive> {
public:
    using primitive_base_t = boost::archive::basic_binary_oprimitive<portable_oarchive, char, std::char_traits<char>>;
    using archive_base_t = boost::archive::basic_binary_oarchive<portable_oarchive>;

    explicit portable_oarchive(std::ostream& stream, unsigned int flags = 0);
    ~portable_oarchive() override = default;

    boost::serialization::library_version_type get_library_version() const
    {
        return boost::serialization::library_version_type(kLibraryVersion);
    }

    // Primitive saves.
    template <class T>
        requires std::is_integral_v<T>
    void save(const T& value)
    {
        if constexpr (std::is_signed_v<T>)
            SaveSigned(static_cast<std::int64_t>(value));
        else
            SaveUnsigned(static_cast<std::uint64_t>(value));
    }
    void save(const bool& value);
    void save(const double& value);
    void save(const std::string& value);
    void save(const boost::serialization::collection_size_type& count);
    void save(const boost::serialization::item_version_type& version);
    void save(const boost::serialization::library_version_type& version);

    // Class information.
    template <class T>
    void save_override(const T& value)
    {
        this->archive_base_t::save_override(value);
    }
    void save_override(const boost::archive::class_id_optional_type&) {}
    void save_override(const boost::archive::tracking_type& tracking);
    void save_override(const boost::archive::class_name_type& name);
    void save_override(const boost::archive::class_id_type& id);
    void save_override(const boost::archive::class_id_reference_type& id);
    void save_override(const boost::archive::object_id_type& id);
    void save_override(const boost::archive::object_reference_type& id);
    void save_override(const boost::archive::version_type& version);

private:
    void SaveSigned(std::int64_t value);
    void SaveUnsigned(std::uint64_t value);
    void SaveBytes(std::uint64_t bits, int count, bool negative);
};

class portable_iarchive : public boost::archive::detail::common_iarchive<portable_iarchive> {
public:
    using archive_base_t = boost::archive::detail::common_iarchive<portable_iarchive>;

    // Reads and checks the header unless flag 1 (no header) is given: a first byte other than
    // 7F and a library version newer than 17 are refused with std::runtime_error.
    explicit portable_iarchive(std::istream& stream, unsigned int flags = 0);
    ~portable_iarchive() override = default;

    std::streambuf& buffer() { return m_buffer; }

    // Primitive loads. A stream that ends early raises boost's archive_exception with
    // input_stream_error; malformed values raise std::runtime_error with the format's texts.
    template <class T>
        requires std::is_integral_v<T>
    void load(T& value)
    {
        const std::uint64_t bits = LoadInteger(sizeof(T), std::is_signed_v<T>);
        value = static_cast<T>(bits);
    }
    void load(bool& value);
    void load(double& value);
    void load(std::string& value);
    void load(boost::serialization::collection_size_type& count);
    void load(boost::serialization::item_version_type& version);

    template <class T>
    void load_override(T& value)
    {
        this->archive_base_t::load_override(value);
    }
    void load_override(boost::archive::class_id_optional_type&) {}
    void load_override(boost::archive::tracking_type& tracking);
    void load_override(boost::archive::class_name_type& name);
    void load_override(boost::archive::class_id_type& id);
    void load_override(boost::archive::class_id_reference_type& id);
    void load_override(boost::archive::object_id_type& id);
    void load_override(boost::archive::object_reference_type& id);
    void load_override(boost::archive::version_type& version);

    void load_binary(void* address, std::size_t count);

private:
    std::uint64_t LoadInteger(std::size_t width, bool isSigned);

    std::streambuf& m_buffer;
};

} // namespace Qyr::Imaging::PortableArchive

BOOST_SERIALIZATION_REGISTER_ARCHIVE(Qyr::Imaging::PortableArchive::portable_oarchive)
BOOST_SERIALIZATION_REGISTER_ARCHIVE(Qyr::Imaging::PortableArchive::portable_iarchive)

#pragma once
// Small helpers the spectrum-file writers share: locale-free number texts, little-endian byte
// packing, and the report of a failure while a destructor finishes a file.

#include <charconv>
#include <cstdint>
#include <cstring>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

namespace Qyr::Imaging::Spectrum {

// The value as printf's "%g" writes it in the C locale (six significant digits, exponent form
// only when needed, no trailing zeros), whatever locale the process runs in.
std::string FormatG(double value);

// The shortest text that reads back as the same value, whatever locale the process runs in:
// integers in full (no exponent), float and double values with the digits their own type needs
// (so a float reads back as that float, not as a nearby double).
template <class T>
std::string FormatExact(T value)
{
    char text[64];
    const auto result = std::to_chars(text, text + sizeof text, value);
    return std::string(text, result.ptr);
}

// Little-endian packing of numbers into a byte buffer, whatever the machine's byte order.
class LittleEndianWriter {
public:
    void U8(std::uint8_t v) { m_bytes.push_back(v); }
    void U16(std::uint16_t v) { Put(v, 2); }
    void I32(std::int32_t v) { Put(static_cast<std::uint32_t>(v), 4); }
    void U32(std::uint32_t v) { Put(v, 4); }
    void I64(std::int64_t v) { Put(static_cast<std::uint64_t>(v), 8); }
    void U64(std::uint64_t v) { Put(v, 8); }
    void F64(double v)
    {
        std::uint64_t bits;
        std::memcpy(&bits, &v, 8);
        Put(bits, 8);
    }
    void Bytes(const void* data, std::size_t n)
    {
        const auto* p = static_cast<const unsigned char*>(data);
        m_bytes.insert(m_bytes.end(), p, p + n);
    }
    const std::vector<unsigned char>& bytes() const { return m_bytes; }

private:
    void Put(std::uint64_t v, int n)
    {
        for (int i = 0; i < n; ++i)
            m_bytes.push_back(static_cast<unsigned char>(v >> (8 * i)));
    }
    std::vector<unsigned char> m_bytes;
};

inline std::uint32_t ReadLittleU32(const unsigned char* p)
{
    return std::uint32_t(p[0]) | std::uint32_t(p[1]) << 8 | std::uint32_t(p[2]) << 16 | std::uint32_t(p[3]) << 24;
}
inline std::int32_t ReadLittleI32(const unsigned char* p)
{
    return static_cast<std::int32_t>(ReadLittleU32(p));
}

// ---- write failures and the files they leave

// The system's text for an error number (errno); EIO's when there is none (0).
std::string ErrorReason(int error);

// A failed step of a write ("could not write '<file>'" and the like): std::ios_base::failure whose
// text is "<text>: <the system's text for the error>" and whose code is the error (errno, EIO when
// 0), so the caller sees what failed, on which file, and why.
[[noreturn]] void ThrowWriteFailure(const std::string& text, int error);

// The file a writer made, as the file system knows it (device and inode), so that after a failure
// the writer removes its own file and never another one (a device such as /dev/full behind the
// name, a file someone else put there since), and a finish can tell that the file lost its name
// while it was written (its folder was removed).
class WrittenFile {
public:
    // Takes what the open descriptor or the name leads to now (after the writer opened the file).
    void Capture(int descriptor);
    void Capture(const std::string& name);
    // A regular file was captured: the writer made or truncated a file of its own.
    bool IsRegular() const { return m_regular; }
    // The name still leads to the captured file.
    bool StillNamed(const std::string& name) const;
    // Removes the name when it still leads to the captured regular file; anything else stays.
    void Remove(const std::string& name) const noexcept;

private:
    bool m_regular = false;
    unsigned long long m_device = 0;
    unsigned long long m_inode = 0;
};

// A file written through one stream with every step checked (the spot spectra's text files, the
// Lispix pair). A failed write or close closes and removes the file and raises
// ThrowWriteFailure("<kind>: could not write '<file>'", errno) (or "could not close"); a file that
// cannot be opened is std::runtime_error "<openFailure> '<file>': <reason>". When the object goes
// without Keep(), an unfinished file is closed and then kept (KeepUnfinished: the lines written
// before another failure stay) or removed (RemoveUnlessKept: the file is of use only with the
// rest of an export that failed).
class CheckedOutputFile {
public:
    enum class Unkept { KeepUnfinished, RemoveUnlessKept };

    CheckedOutputFile(std::string fileName, std::string kind, const std::string& openFailure, Unkept unkept);
    ~CheckedOutputFile();
    CheckedOutputFile(const CheckedOutputFile&) = delete;
    CheckedOutputFile& operator=(const CheckedOutputFile&) = delete;

    void Write(const void* data, std::size_t n);
    void Write(const std::string& text) { Write(text.data(), text.size()); }
    // Flushes and closes the file, both checked.
    void Finish();
    // The file stays when the object goes.
    void Keep() { m_kept = true; }

private:
    [[noreturn]] void Fail(const char* step, int error);

    std::string m_fileName;
    std::string m_kind;
    Unkept m_unkept;
    std::ofstream m_out;
    WrittenFile m_file;
    bool m_kept = false;
};

// A file that a destructor could not finish (the spectrum-image files, the compressed cubes, the
// vendor export). Destructors never let an exception out: they write "error: could not finish the
// spectrum file '<file>': <what>" to the debug stream and hand file and text to the handler
// installed here; the application's logging set-up (Oskel Logging::Initialize) installs one that
// writes them to the application log at error severity. Without a handler only the debug stream
// sees it. The handler lives once in the process (the shared library imaging_spectrum_failures).
using FinishFailureHandler = std::function<void(const std::string& fileName, const std::string& what)>;
// Installs the handler (an empty one removes it) and returns the previous one.
[[gnu::visibility("default")]] FinishFailureHandler SetFinishFailureHandler(FinishFailureHandler handler);
[[gnu::visibility("default")]] void ReportFinishFailure(const std::string& fileName, const std::string& what) noexcept;

} // namespace Qyr::Imaging::Spectrum

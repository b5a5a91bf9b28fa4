#pragma once
// Small helpers the spectrum-file writers share: locale-free number texts, little-endian byte
// packing, the checked text and byte files, and the report of a failure while a destructor
// finishes a file.

#include <charconv>
#include <cstdint>
#include <cstring>
#include <fstream>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace Win32Save {
class SafeSave;
class SaveSet;
}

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
// The same for a failed write of `file`, followed by the save helper's cause and what to do where
// it knows them (a full disk, a full share: Win32Save::ExplainWriteError).
std::string ErrorReason(int error, const std::string& file);

// A failed step of a write ("could not write '<file>'" and the like): std::ios_base::failure whose
// text is "<text>: <the system's text for the error>" and whose code is the error (errno, EIO when
// 0), so the caller sees what failed, on which file, and why. Given the `file` written, the text
// carries the save helper's cause and what to do where it knows them ("<text> (<cause>)": a full
// disk, a full share).
[[noreturn]] void ThrowWriteFailure(const std::string& text, int error, const std::string& file = {});

// A file written through one stream with every step checked (the spot spectra's text files, the
// Lispix pair), saved beside its name and put in place whole (Win32Save::SafeSave): an earlier
// file under the name stays until the new one is complete. A failed write, close or commit
// removes the new file and raises ThrowWriteFailure("<kind>: could not <write|close|replace>
// '<file>'", errno); a file that cannot be made (a folder or an earlier file this process may
// not write, a missing folder) is std::runtime_error "<openFailure> '<file>': <reason>". When the
// object goes without Commit(), the unfinished file is removed (RemoveUnlessKept: the file is of
// use only with the rest of an export that failed), or (KeepUnfinished: the lines written before
// another failure) takes the name when no earlier file lies there, and is removed when one does.
class CheckedOutputFile {
public:
    enum class Unkept { KeepUnfinished, RemoveUnlessKept };

    CheckedOutputFile(std::string fileName, std::string kind, const std::string& openFailure, Unkept unkept);
    // A file of a set of files saved together (Commit(set, files)); the set outlives it.
    CheckedOutputFile(Win32Save::SaveSet& set, std::string fileName, std::string kind, const std::string& openFailure,
                      Unkept unkept);
    ~CheckedOutputFile();
    CheckedOutputFile(const CheckedOutputFile&) = delete;
    CheckedOutputFile& operator=(const CheckedOutputFile&) = delete;

    void Write(const void* data, std::size_t n);
    void Write(const std::string& text) { Write(text.data(), text.size()); }
    // Flushes and closes the file, both checked: it lies whole beside its name.
    void Close();
    // Close() when still open, then the file takes its name (durably), replacing an earlier one.
    void Commit();
    // The files of the set, each closed, take their names together (made durable together): the
    // first failure raises as Commit() does, naming its file.
    static void Commit(Win32Save::SaveSet& set, const std::vector<CheckedOutputFile*>& files);

private:
    void Open(const std::string& openFailure);
    [[noreturn]] void Fail(const char* step, int error);

    std::string m_fileName;
    std::string m_kind;
    Unkept m_unkept;
    std::unique_ptr<Win32Save::SafeSave> m_ownSave;
    Win32Save::SafeSave* m_save = nullptr;
    std::ofstream m_out;
    bool m_done = false;
};

// The end of an acquisition's file that was written beside its name (SER, FRS, TSF): a whole
// file takes the name, replacing an earlier one. After a failure (`failed`) the file, its header
// made true, takes the name only when the name is free and the file holds its header
// (`unusable` false); an earlier file under the name stays as it was and the partial one goes.
// Failures and the kept earlier file are reported (ReportFinishFailure) as "<what>: ...".
void FinishAcquisitionFile(Win32Save::SafeSave& save, bool failed, bool unusable, const std::string& what) noexcept;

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

#include "bruker/BrukerStandIn.h"

#include "debugapi.h"
#include "libloaderapi.h"
#include "win32save.h"

#include <cstdint>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <system_error>

namespace Qyr::Platform::Bruker {

namespace StandInFileDetail {

int HexDigit(char c)
{
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    return -1;
}

// The bytes of a text of hexadecimal digit pairs; false when a character is no digit or one is
// left without its pair.
bool FromHex(const std::string& text, std::vector<unsigned char>& out)
{
    out.clear();
    if (text.size() % 2 != 0)
        return false;
    out.reserve(text.size() / 2);
    for (std::size_t i = 0; i < text.size(); i += 2) {
        const int high = HexDigit(text[i]);
        const int low = HexDigit(text[i + 1]);
        if (high < 0 || low < 0)
            return false;
        out.push_back(static_cast<unsigned char>(high * 16 + low));
    }
    return true;
}

// The next word of `words` as a count written in decimal digits only (no sign), at most `limit`.
bool ReadCount(std::istream& words, std::size_t limit, std::size_t& count)
{
    std::string text;
    if (!(words >> text) || text.empty() || text.size() > 19)
        return false;
    count = 0;
    for (const char c : text) {
        if (c < '0' || c > '9')
            return false;
        count = count * 10 + static_cast<std::size_t>(c - '0');
    }
    return count <= limit;
}

} // namespace StandInFileDetail

BrukerStandInFile ReadBrukerStandInFile(const std::filesystem::path& path)
{
    using namespace StandInFileDetail;
    // A save that wrote the file in place and was cut off: its earlier content back first, or the
    // file is not read (it may be torn, or is being saved now).
    std::string why;
    if (Win32Save::PrepareToRead(path.string(), &why) != 0)
        throw std::runtime_error("The file " + path.string() + " cannot be read: " + why);
    // What the check found beside a file that is read (its earlier content put back, a mark that
    // is not a save's own and was ignored) goes to the log (the debug output), not dropped.
    if (!why.empty())
        OutputDebugStringA(("Export stand-in file '" + path.string() + "': " + why + "\n").c_str());
    std::ifstream in(path, std::ios::binary);
    const auto fail = [&] { throw std::runtime_error("Not a file of the export stand-in: " + path.string()); };
    // Every count is checked against what the file still holds before anything is sized by it.
    std::error_code sizeError;
    const std::uintmax_t fileSize = std::filesystem::file_size(path, sizeError);
    if (sizeError)
        fail();
    const auto bytesLeft = [&]() -> std::size_t {
        const std::streamoff at = in.tellg();
        return at < 0 || static_cast<std::uintmax_t>(at) > fileSize ? 0 : static_cast<std::size_t>(fileSize - static_cast<std::uintmax_t>(at));
    };
    std::string line;
    if (!std::getline(in, line) || line != "QYR BRUKER STAND-IN 1")
        fail();
    BrukerStandInFile file;
    while (std::getline(in, line)) {
        std::istringstream words(line);
        std::string key;
        words >> key;
        std::string value;
        if (key == "end")
            return file;
        if (key == "kind") {
            words >> file.kind;
        } else if (key == "calibration" || key == "detector-data" || key == "geometry" || key == "microscope" ||
                   key == "image") {
            words >> value;
            auto& target = key == "calibration"     ? file.calibration
                           : key == "detector-data" ? file.detector_data
                           : key == "geometry"      ? file.geometry
                           : key == "microscope"    ? file.microscope
                                                    : file.image;
            if (!FromHex(value, target))
                fail();
        } else if (key == "bin-count") {
            if (!(words >> file.bin_count))
                fail();
        } else if (key == "detector-text") {
            std::size_t length = 0;
            if (!ReadCount(words, bytesLeft(), length))
                fail();
            file.detector_text.resize(length);
            in.read(file.detector_text.data(), static_cast<std::streamsize>(length));
            if (static_cast<std::size_t>(in.gcount()) != length)
                fail();
            std::getline(in, line);
        } else if (key == "spectrum") {
            StandInSpectrum s;
            std::size_t count = 0;
            words >> s.x >> s.y >> s.pixel_time;
            // Each value takes at least a separator and a digit of the rest of the line.
            const std::streamoff at = words.tellg();
            const std::size_t rest = at < 0 ? 0 : line.size() - static_cast<std::size_t>(at);
            if (!words || !ReadCount(words, rest / 2, count))
                fail();
            s.channels.resize(count);
            for (auto& v : s.channels)
                words >> v;
            if (!words)
                fail();
            file.spectra.push_back(std::move(s));
        } else {
            fail();
        }
    }
    fail();
    return file;
}

BrukerStandInControls::BrukerStandInControls()
{
    m_module = LoadLibraryExW(L"BrukerDataGeneration64.dll", nullptr, LOAD_LIBRARY_SEARCH_DEFAULT_DIRS);
    if (!m_module)
        throw std::runtime_error("The export library stand-in cannot be loaded");
}

BrukerStandInControls::~BrukerStandInControls()
{
    FreeLibrary(static_cast<HMODULE>(m_module));
}

void BrukerStandInControls::ForceStatus(const std::string& function, std::int32_t status, bool always)
{
    using F = void (*)(const char*, std::int32_t, int);
    reinterpret_cast<F>(GetProcAddress(static_cast<HMODULE>(m_module), "QyrBrukerForceStatus"))(function.c_str(), status,
                                                                                                 always ? 1 : 0);
}

void BrukerStandInControls::Reset()
{
    using F = void (*)();
    reinterpret_cast<F>(GetProcAddress(static_cast<HMODULE>(m_module), "QyrBrukerReset"))();
}

int BrukerStandInControls::CallCount(const std::string& function)
{
    using F = int (*)(const char*);
    return reinterpret_cast<F>(GetProcAddress(static_cast<HMODULE>(m_module), "QyrBrukerCallCount"))(function.c_str());
}

} // namespace Qyr::Platform::Bruker

// The stand-in of the vendor's spectrum-export library: checks its arguments as the real library
// needs them, keeps what it is given and, on save, writes a file of its own documented format.
#include <debugapi.h>
#include <win32save.h>

#include <cstdint>
#include <cstring>
#include <filesystem>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

// Offers a plain C interface with three families of calls, for single spectra, one profile and one
// map, each meant to run as initialize, add channel data, save and release. Initialize checks the
// caller's packed records and copies them into an Export, adding appends Spectrum entries to it,
// and Save turns it into text. All of it sits in one State behind a mutex. Each Spectrum...
// function first passes through Enter, which counts the call and may answer it with a forced
// status; the controls at the end work on the same State.
#define QYR_BRUKER_EXPORT extern "C" __attribute__((visibility("default")))

namespace BrukerStandIn {

// Ok has to stay 0: callers write `if (const auto status = Take...)`, so a non-zero value counts
// as a failure and is passed on unchanged.
enum Status : std::int32_t {
    Ok = 0,
    MissingParameter = -2,
    InvalidParameter = -3,
    MapMissing = -4,
    ProfileMissing = -5,
    SpectrumMissing = -6,
    PathMissing = -7,
    InvalidImageSettings = -8,
    InvalidMicroscope = -10,
    InvalidCalibration = -11,
    InvalidGeometry = -12,
    InvalidDetectorData = -13,
};

struct Spectrum {
    std::uint32_t x = 0;
    std::uint32_t y = 0;
    std::uint32_t pixelTime = 0;
    std::vector<std::int32_t> channels;
};

// What one initialize call took in, plus the channel data added since. width and height serve only
// the range checks on x and y; Save writes them as part of the raw image bytes. A plain spectrum
// has no image, and both stay 0.
struct Export {
    std::string kind;
    std::vector<unsigned char> calibration, detectorData, geometry, microscope, image;
    std::uint32_t binCount = 0;
    std::int32_t width = 0;
    std::int32_t height = 0;
    std::string detectorText;
    std::vector<Spectrum> spectra;
};

struct Forced {
    std::int32_t status = 0;
    bool always = false;
};

// Each exported function holds the mutex until it returns, file writing included. The mutex is not
// recursive, so one exported function must not call another.
struct State {
    std::mutex mutex;
    std::map<std::uint32_t, Export> spectra;
    // Neither release nor Reset turns this back, so a stale handle finds nothing instead of a
    // newer spectrum, short of the counter wrapping round.
    std::uint32_t nextHandle = 1;
    std::optional<Export> profile;
    std::optional<Export> map;
    std::map<std::string, Forced> forced;
    std::map<std::string, int> calls;
};

State& TheState()
{
    static State state;
    return state;
}

// Reads the int32 that has to be 1 at the start of each record and pointer block. It is copied
// because packed data need not be aligned; null must be ruled out before.
std::int32_t FirstInt(const void* record)
{
    std::int32_t value;
    std::memcpy(&value, record, 4);
    return value;
}

// The pointers follow the leading int32 without padding, at bytes 4, 12, 20 and 28, so the block
// is 36 bytes long. These offsets are not multiples of 8, hence the copy.
const void* PointerAt(const unsigned char* block, int index)
{
    const void* pointer;
    std::memcpy(&pointer, block + 4 + 8 * index, 8);
    return pointer;
}

std::vector<unsigned char> Bytes(const void* record, std::size_t n)
{
    const auto* p = static_cast<const unsigned char*>(record);
    return {p, p + n};
}

// The pointer block of a spectrum header: int32 1 and four pointers. The three records lie
// packed before it in one 124-byte header (calibration 36, detector data 16, geometry 36 bytes).
std::int32_t TakeSpectrumHeader(const void* pointerBlock, Export& out)
{
    if (!pointerBlock)
        return MissingParameter;
    const auto* block = static_cast<const unsigned char*>(pointerBlock);
    if (FirstInt(block) != 1)
        return InvalidParameter;
    const auto* calibration = static_cast<const unsigned char*>(PointerAt(block, 0));
    const auto* data = static_cast<const unsigned char*>(PointerAt(block, 1));
    const auto* geometry = static_cast<const unsigned char*>(PointerAt(block, 2));
    const auto* text = static_cast<const char*>(PointerAt(block, 3));
    if (!calibration || !data || !geometry || !text)
        return MissingParameter;
    // Addresses are checked as well as content: 36 + 16 + 36 bytes of records put the pointer
    // block at calibration + 88. Records that are right one by one but allocated separately are
    // refused.
    if (FirstInt(calibration) != 1 || calibration + 88 != block)
        return InvalidCalibration;
    if (FirstInt(data) != 1 || data != calibration + 36)
        return InvalidDetectorData;
    if (FirstInt(geometry) != 1 || geometry != calibration + 52)
        return InvalidGeometry;
    // Nothing is copied until every check has passed, so a refused header leaves `out` untouched.
    // Afterwards the caller may free its memory, as the text is copied too, up to its terminating
    // zero.
    out.calibration = Bytes(calibration, 36);
    out.detectorData = Bytes(data, 16);
    out.geometry = Bytes(geometry, 36);
    out.detectorText = text;
    return Ok;
}

std::int32_t TakeMicroscope(const void* microscope, Export& out)
{
    if (!microscope || FirstInt(microscope) != 1)
        return InvalidMicroscope;
    out.microscope = Bytes(microscope, 28);
    return Ok;
}

std::int32_t TakeImage(const void* image, Export& out)
{
    if (!image || FirstInt(image) != 1)
        return InvalidImageSettings;
    // Width is the int32 at byte 8, height the one at byte 12. Both must be positive because the
    // add functions cast them to unsigned: a width of -1 would become 4294967295 and let almost
    // any x through.
    std::int32_t size[2];
    std::memcpy(size, static_cast<const unsigned char*>(image) + 8, 8);
    if (size[0] <= 0 || size[1] <= 0)
        return InvalidImageSettings;
    out.width = size[0];
    out.height = size[1];
    out.image = Bytes(image, 32);
    return Ok;
}

// Converts UTF-16 to UTF-8, joining surrogate pairs first: D83D DE00 gives 0x10000 + (0x3D << 10)
// + 0x200 = 0x1F600, written as F0 9F 98 80. Looking at p[1] stays inside the text, since at worst
// it is the terminating zero.
std::string Utf8(const char16_t* path)
{
    std::string out;
    for (const char16_t* p = path; *p; ++p) {
        std::uint32_t c = *p;
        if (c >= 0xD800 && c < 0xDC00 && p[1] >= 0xDC00 && p[1] < 0xE000) {
            c = 0x10000 + ((c - 0xD800) << 10) + (static_cast<std::uint32_t>(p[1]) - 0xDC00);
            ++p;
        }
        if (c < 0x80) {
            out += static_cast<char>(c);
        } else if (c < 0x800) {
            out += static_cast<char>(0xC0 | (c >> 6));
            out += static_cast<char>(0x80 | (c & 0x3F));
        } else if (c < 0x10000) {
            out += static_cast<char>(0xE0 | (c >> 12));
            out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
            out += static_cast<char>(0x80 | (c & 0x3F));
        } else {
            out += static_cast<char>(0xF0 | (c >> 18));
            out += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
            out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
            out += static_cast<char>(0x80 | (c & 0x3F));
        }
    }
    return out;
}

std::string Hex(const std::vector<unsigned char>& bytes)
{
    static const char* digits = "0123456789abcdef";
    std::string out;
    for (const auto b : bytes) {
        out += digits[b >> 4];
        out += digits[b & 15];
    }
    return out;
}

std::int32_t Save(const char16_t* path, const Export& e)
{
    if (!path || !*path)
        return MissingParameter;
    const std::filesystem::path target(Utf8(path));
    std::error_code error;
    const auto folder = target.parent_path();
    // A bare file name has an empty parent and skips this check. With the error code, is_directory
    // returns false instead of throwing out of the exported function.
    if (!folder.empty() && !std::filesystem::is_directory(folder, error))
        return PathMissing;
    std::string text = "QYR BRUKER STAND-IN 1\nkind " + e.kind + "\n";
    text += "calibration " + Hex(e.calibration) + "\n";
    text += "detector-data " + Hex(e.detectorData) + "\n";
    text += "geometry " + Hex(e.geometry) + "\n";
    text += "microscope " + Hex(e.microscope) + "\n";
    if (!e.image.empty())
        text += "image " + Hex(e.image) + "\n";
    if (e.kind == "map")
        text += "bin-count " + std::to_string(e.binCount) + "\n";
    // The length in bytes comes first because the text may hold line breaks: "ab\ncd" is announced
    // as 5. The reader takes exactly that many bytes, then skips the closing line break.
    text += "detector-text " + std::to_string(e.detectorText.size()) + "\n" + e.detectorText + "\n";
    for (const auto& s : e.spectra) {
        text += "spectrum " + std::to_string(s.x) + " " + std::to_string(s.y) + " " + std::to_string(s.pixelTime) + " " +
                std::to_string(s.channels.size());
        for (const auto v : s.channels)
            text += " " + std::to_string(v);
        text += "\n";
    }
    // The reader accepts a file only on reaching this row, so a text cut off before it is refused.
    text += "end\n";
    // Written beside the target and put in its place whole: a failed save leaves an earlier file
    // under the name as it was. The library's answer is its status alone, so the cause and what to
    // do (a folder that may not be written, a full disk), where the save helper knows them, go to
    // the log (the debug output).
    const char* step = "write";
    std::string why;
    if (const int error = Win32Save::SaveFile(target.string(), text, {}, &step, &why)) {
        OutputDebugStringA(("The export stand-in could not save '" + target.string() + "': " + Win32Save::Failure(step, error) +
                            (why.empty() ? "" : ": " + why) + "\n")
                               .c_str());
        // The same status as for a missing folder; only the log tells the two apart.
        return PathMissing;
    }
    return Ok;
}

// Each call appends a spectrum of its own, so a second one for the same position is kept beside
// the first. Null values are tested before the count: null with a count of 0 gives
// MissingParameter.
std::int32_t AddChannels(Export& e, std::uint32_t x, std::uint32_t y, std::uint32_t pixelTime, std::int32_t count,
                         const std::int32_t* values)
{
    if (!values)
        return MissingParameter;
    if (count <= 0)
        return InvalidParameter;
    e.spectra.push_back({x, y, pixelTime, std::vector<std::int32_t>(values, values + count)});
    return Ok;
}

// Counts the call and returns a forced status, when one is set.
std::optional<std::int32_t> Enter(State& state, const char* function)
{
    // Counted before anything is checked, so forced and refused calls are included in the count.
    ++state.calls[function];
    const auto it = state.forced.find(function);
    if (it == state.forced.end())
        return std::nullopt;
    // Read before the erase, which invalidates the iterator.
    const std::int32_t status = it->second.status;
    if (!it->second.always)
        state.forced.erase(it);
    return status;
}

} // namespace BrukerStandIn

// Belongs at the start of an exported function: it declares the `state` the body uses and a lock
// that lasts until the return. The condition asks whether a value is present, so a forced 0 also
// returns at once, reporting success with nothing done.
#define QYR_BRUKER_ENTER(name)                                                                                          \
    auto& state = BrukerStandIn::TheState();                                                                            \
    std::lock_guard lock(state.mutex);                                                                                  \
    if (const auto forced = BrukerStandIn::Enter(state, name))                                                          \
        return *forced;

using namespace BrukerStandIn;

QYR_BRUKER_EXPORT std::int32_t SpectrumInitialize(const void* pointerBlock, const void* microscope, const void* unused,
                                                  std::int32_t* handle)
{
    QYR_BRUKER_ENTER("SpectrumInitialize")
    (void)unused;
    if (!handle)
        return MissingParameter;
    Export e;
    e.kind = "spectrum";
    if (const auto status = TakeSpectrumHeader(pointerBlock, e))
        return status;
    if (const auto status = TakeMicroscope(microscope, e))
        return status;
    // Taken only after both checks have passed, so a failed call uses up no handle and leaves
    // *handle as it was.
    const auto id = state.nextHandle++;
    state.spectra[id] = std::move(e);
    *handle = static_cast<std::int32_t>(id);
    return Ok;
}

QYR_BRUKER_EXPORT std::int32_t SpectrumAddChannelData(std::uint32_t handle, std::uint32_t pixelTime, std::int32_t count,
                                                      const std::int32_t* values)
{
    QYR_BRUKER_ENTER("SpectrumAddChannelData")
    const auto it = state.spectra.find(handle);
    if (it == state.spectra.end())
        return SpectrumMissing;
    return AddChannels(it->second, 0, 0, pixelTime, count, values);
}

QYR_BRUKER_EXPORT std::int32_t SpectrumSaveToFile(std::uint32_t handle, const char16_t* path)
{
    QYR_BRUKER_ENTER("SpectrumSaveToFile")
    const auto it = state.spectra.find(handle);
    if (it == state.spectra.end())
        return SpectrumMissing;
    return Save(path, it->second);
}

// erase returns how many entries it removed, so a second release of the same handle gives
// SpectrumMissing.
QYR_BRUKER_EXPORT std::int32_t SpectrumRelease(std::uint32_t handle)
{
    QYR_BRUKER_ENTER("SpectrumRelease")
    return state.spectra.erase(handle) ? Ok : SpectrumMissing;
}

QYR_BRUKER_EXPORT std::int32_t SpectrumProfileInitialize(std::uint32_t headerCount, const void* const* pointerBlocks,
                                                         const void* image, const void* microscope, const void* unused)
{
    QYR_BRUKER_ENTER("SpectrumProfileInitialize")
    (void)unused;
    if (!pointerBlocks)
        return MissingParameter;
    if (headerCount != 1)
        return InvalidParameter;
    Export e;
    e.kind = "profile";
    if (const auto status = TakeSpectrumHeader(pointerBlocks[0], e))
        return status;
    if (const auto status = TakeImage(image, e))
        return status;
    if (const auto status = TakeMicroscope(microscope, e))
        return status;
    // Replaces an earlier profile without needing a release. A failed initialize never gets here
    // and leaves the earlier one, with its spectra, in place.
    state.profile = std::move(e);
    return Ok;
}

QYR_BRUKER_EXPORT std::int32_t SpectrumProfileAddChannelData(std::uint32_t zero, std::uint32_t x, std::uint32_t pixelTime,
                                                             std::int32_t count, const std::int32_t* values)
{
    QYR_BRUKER_ENTER("SpectrumProfileAddChannelData")
    if (!state.profile)
        return ProfileMissing;
    // x counts from 0: with a width of 3, the values 0, 1 and 2 pass.
    if (zero != 0 || x >= static_cast<std::uint32_t>(state.profile->width))
        return InvalidParameter;
    return AddChannels(*state.profile, x, 0, pixelTime, count, values);
}

QYR_BRUKER_EXPORT std::int32_t SpectrumProfileSaveToFile(const char16_t* path, std::uint8_t one)
{
    QYR_BRUKER_ENTER("SpectrumProfileSaveToFile")
    if (!state.profile)
        return ProfileMissing;
    if (one != 1)
        return InvalidParameter;
    return Save(path, *state.profile);
}

QYR_BRUKER_EXPORT std::int32_t SpectrumProfileRelease()
{
    QYR_BRUKER_ENTER("SpectrumProfileRelease")
    if (!state.profile)
        return ProfileMissing;
    state.profile.reset();
    return Ok;
}

QYR_BRUKER_EXPORT std::int32_t SpectrumMapInitialize(std::uint32_t headerCount, const void* const* pointerBlocks,
                                                     std::uint32_t binCount, std::uint8_t mapFlag, const void* image,
                                                     const void* unused1, const void* microscope, const void* unused2)
{
    QYR_BRUKER_ENTER("SpectrumMapInitialize")
    (void)unused1;
    (void)unused2;
    if (!pointerBlocks)
        return MissingParameter;
    // Just one header is accepted, which is why only pointerBlocks[0] is read below. The bin count
    // set here binds every later add to exactly that many channels.
    if (headerCount != 1 || binCount == 0 || mapFlag != 1)
        return InvalidParameter;
    Export e;
    e.kind = "map";
    e.binCount = binCount;
    if (const auto status = TakeSpectrumHeader(pointerBlocks[0], e))
        return status;
    if (const auto status = TakeImage(image, e))
        return status;
    if (const auto status = TakeMicroscope(microscope, e))
        return status;
    state.map = std::move(e);
    return Ok;
}

QYR_BRUKER_EXPORT std::int32_t SpectrumMapAddChannelData(std::uint32_t zero, std::uint32_t x, std::uint32_t y,
                                                         std::uint32_t pixelTime, std::int32_t count,
                                                         const std::int32_t* values)
{
    QYR_BRUKER_ENTER("SpectrumMapAddChannelData")
    if (!state.map)
        return MapMissing;
    // With width 4 and height 2 the last valid position is x 3, y 1. Positions may come in any
    // order or be left out; nothing checks that the map is full.
    if (zero != 0 || x >= static_cast<std::uint32_t>(state.map->width) ||
        y >= static_cast<std::uint32_t>(state.map->height) || count != static_cast<std::int32_t>(state.map->binCount))
        return InvalidParameter;
    return AddChannels(*state.map, x, y, pixelTime, count, values);
}

QYR_BRUKER_EXPORT std::int32_t SpectrumMapSaveToFile(const char16_t* path, std::uint8_t mapFlag, std::uint8_t one)
{
    QYR_BRUKER_ENTER("SpectrumMapSaveToFile")
    if (!state.map)
        return MapMissing;
    if (mapFlag != 1 || one != 1)
        return InvalidParameter;
    return Save(path, *state.map);
}

QYR_BRUKER_EXPORT std::int32_t SpectrumMapRelease()
{
    QYR_BRUKER_ENTER("SpectrumMapRelease")
    if (!state.map)
        return MapMissing;
    state.map.reset();
    return Ok;
}

// ---- test controls

QYR_BRUKER_EXPORT void QyrBrukerForceStatus(const char* function, std::int32_t status, int always)
{
    // The controls do not use QYR_BRUKER_ENTER, so they are neither counted nor forced. A later
    // call for the same name replaces the earlier status, and a name that matches no function is
    // stored without effect.
    auto& state = TheState();
    std::lock_guard lock(state.mutex);
    state.forced[function] = {status, always != 0};
}

QYR_BRUKER_EXPORT void QyrBrukerReset()
{
    auto& state = TheState();
    std::lock_guard lock(state.mutex);
    state.forced.clear();
    state.calls.clear();
    state.spectra.clear();
    state.profile.reset();
    state.map.reset();
}

QYR_BRUKER_EXPORT int QyrBrukerCallCount(const char* function)
{
    auto& state = TheState();
    std::lock_guard lock(state.mutex);
    // find, not [], so that asking about a function never called adds no entry.
    const auto it = state.calls.find(function);
    return it == state.calls.end() ? 0 : it->second;
}

#undef QYR_BRUKER_ENTER
#undef QYR_BRUKER_EXPORT

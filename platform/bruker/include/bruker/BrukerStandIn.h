#pragma once
// The spectrum-export library stand-in "BrukerDataGeneration64.dll": what its saved files hold
// (BrukerStandInFile, read by ReadBrukerStandInFile) and its test controls, reached through the
// loaded library (BrukerStandInControls keeps it loaded, so its state lives as long as the object).

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

namespace Qyr::Platform::Bruker {

struct StandInSpectrum {
    std::uint32_t x = 0;
    std::uint32_t y = 0;
    std::uint32_t pixel_time = 0;
    std::vector<std::int32_t> channels;
};

// A file the stand-in saved (see README for the format).
struct BrukerStandInFile {
    std::string kind;   // "spectrum", "profile" or "map"
    std::vector<unsigned char> calibration;     // 36 bytes
    std::vector<unsigned char> detector_data;   // 16 bytes
    std::vector<unsigned char> geometry;        // 36 bytes
    std::vector<unsigned char> microscope;      // 28 bytes
    std::vector<unsigned char> image;           // 32 bytes (profile and map)
    std::uint32_t bin_count = 0;                // map
    std::string detector_text;
    std::vector<StandInSpectrum> spectra;
};

// Reads a saved file; std::runtime_error naming the file when it is not one.
BrukerStandInFile ReadBrukerStandInFile(const std::filesystem::path& path);

// The library's test controls. Loading fails with std::runtime_error when the library is absent.
class BrukerStandInControls {
public:
    BrukerStandInControls();
    ~BrukerStandInControls();
    BrukerStandInControls(const BrukerStandInControls&) = delete;
    BrukerStandInControls& operator=(const BrukerStandInControls&) = delete;

    // The named library function returns `status` on its next call (or on every call while
    // `always`), without doing anything else.
    void ForceStatus(const std::string& function, std::int32_t status, bool always = false);
    // Clears forced statuses and call counts, and forgets every spectrum, profile and map.
    void Reset();
    // How often the named function was called since the last Reset.
    int CallCount(const std::string& function);

private:
    void* m_module = nullptr;
};

} // namespace Qyr::Platform::Bruker

// The cameras' sensor model and the dose-fraction files.
#include "CameraSensor.h"
#include "ScreenCameraModel.h"
#include "ServerCore.h"
#include "BeamModel.h"

#include "RaskVacuumLib/RaskVacuumStates.h"

#include <pixelbank/MrcFile.h>
#include <specimen/SyntheticSpecimen.h>
#include <oleauto.h>
#include <win32save.h>
#include <win32text.h>

#include <tiffio.h>

#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <random>
#include <stdexcept>

namespace Qyr::InstrumentServer {

namespace CameraAcquisitionDetail {

using Detail::Server;

constexpr double ElementaryCharge = Detail::Beam::ElementaryCharge;

SensorControls& ControlsLocked()
{
    static SensorControls* controls = new SensorControls;
    return *controls;
}

// The stored references per camera name and kind (guarded by the server's mutex).
std::map<std::pair<std::wstring, std::int32_t>, std::shared_ptr<const ReferenceImage>>& StoredReferencesLocked()
{
    static auto* references = new std::map<std::pair<std::wstring, std::int32_t>, std::shared_ptr<const ReferenceImage>>;
    return *references;
}

void ResetSensorControlsLocked()
{
    ControlsLocked() = SensorControls{};
    StoredReferencesLocked().clear();
}

SensorControls ReadSensorControls()
{
    auto& server = Server::Instance();
    std::lock_guard lock(server.mutex);
    return ControlsLocked();
}

// A fixed number in [0, 1) per sensor pixel and pattern.
double PixelHash(std::uint64_t seed, std::int32_t x, std::int32_t y)
{
    std::uint64_t h = seed * 0x9E3779B97F4A7C15ull ^ (static_cast<std::uint64_t>(static_cast<std::uint32_t>(x)) << 32) ^
                      static_cast<std::uint32_t>(y);
    h ^= h >> 33;
    h *= 0xFF51AFD7ED558CCDull;
    h ^= h >> 33;
    h *= 0xC4CEB9FE1A85EC53ull;
    h ^= h >> 33;
    return static_cast<double>(h >> 11) / 9007199254740992.0;
}

double DarkAt(const CameraSetup& setup, std::int32_t x, std::int32_t y)
{
    return setup.darkOffset * (0.95 + 0.1 * PixelHash(setup.seed + 1, x, y));
}

// The gain of pixel pairs (2x, 2x+1) moves by the same amount in opposite directions, so that its
// mean over any sensor of even width is exactly 1: the gain reference is its own normalised form.
double GainAt(const CameraSetup& setup, std::int32_t x, std::int32_t y)
{
    const double amount = setup.gainSpread * PixelHash(setup.seed + 2, x / 2, y);
    return (x % 2 == 0) ? 1.0 - amount : 1.0 + amount;
}

std::int32_t SensorFrames(const CameraSetup& setup, const AcquisitionValues& values)
{
    if (setup.profile != CameraProfile::Counting && setup.profile != CameraProfile::OlderCounting)
        return 1;
    if (values.frameTime <= 0)
        return 1;
    return std::max<std::int32_t>(1, static_cast<std::int32_t>(std::lround(values.exposureTime / values.frameTime)));
}

void StoreReference(const std::wstring& camera, std::int32_t kind, std::shared_ptr<const ReferenceImage> reference)
{
    auto& server = Server::Instance();
    std::lock_guard lock(server.mutex);
    if (reference)
        StoredReferencesLocked()[{camera, kind}] = std::move(reference);
    else
        StoredReferencesLocked().erase({camera, kind});
}

std::shared_ptr<const ReferenceImage> StoredReference(const std::wstring& camera, std::int32_t kind)
{
    auto& server = Server::Instance();
    std::lock_guard lock(server.mutex);
    const auto& all = StoredReferencesLocked();
    const auto it = all.find({camera, kind});
    return it == all.end() ? nullptr : it->second;
}

SensorImage AcquireSensorFrame(const CameraSetup& setup, const AcquisitionValues& values, double seconds, double beamCurrent,
                               std::uint64_t sequence, bool flatField)
{
    // The viewing-screen camera shows the modelled beam on the screen, not the specimen's scene.
    if (IsScreenCamera(setup) && !flatField)
        return DrawScreenCameraFrame(setup, values, beamCurrent);
    static const SimSpecimen::SyntheticSpecimen specimen(1);
    SensorControls controls = ReadSensorControls();
    if (flatField)
        controls.flatScene = true;
    const auto darkReference = values.correction != 0 ? StoredReference(setup.name, 0) : nullptr;
    const auto gainReference = values.correction == 2 ? StoredReference(setup.name, 1) : nullptr;
    const auto& sensor = setup.readOutArea;
    const double sensorPixels = std::max(1.0, static_cast<double>(sensor[2] - sensor[0]) * static_cast<double>(sensor[3] - sensor[1]));
    // Electrons per sensor pixel and second of an empty field.
    const double rate = beamCurrent / ElementaryCharge / sensorPixels;
    std::mt19937_64 generator(setup.seed * 0x100000001B3ull + sequence);
    SensorImage image;
    image.width = (values.area[2] - values.area[0]) / values.binningX;
    image.height = (values.area[3] - values.area[1]) / values.binningY;
    image.pixels.assign(static_cast<std::size_t>(image.width) * static_cast<std::size_t>(image.height), 0.0f);
    for (std::int32_t row = 0; row < image.height; ++row)
        for (std::int32_t column = 0; column < image.width; ++column) {
            double sum = 0;
            for (std::int32_t dy = 0; dy < values.binningY; ++dy)
                for (std::int32_t dx = 0; dx < values.binningX; ++dx) {
                    const std::int32_t x = values.area[0] + column * values.binningX + dx;
                    const std::int32_t y = values.area[1] + row * values.binningY + dy;
                    const double scene = controls.flatScene ? 1.0 : 1.0 - 0.5 * std::min(1.0, specimen.At(x, y).intensity);
                    const double expected = rate * scene * seconds;
                    double electrons = expected;
                    if (controls.noise && expected > 0)
                        electrons = static_cast<double>(std::poisson_distribution<long long>(expected)(generator));
                    if (values.electronCounting) {
                        // Events are counted: whole numbers, no dark offset, no gain.
                        sum += controls.noise ? electrons : std::round(electrons);
                        continue;
                    }
                    const double dark = DarkAt(setup, x, y);
                    const double gain = GainAt(setup, x, y);
                    const double raw = gain * electrons * setup.countsPerElectron + dark;
                    // The correction divides by what the references say, the stored ones first.
                    double darkUsed = dark;
                    double gainUsed = gain;
                    if (darkReference)
                        darkReference->At(x, y, darkUsed);
                    if (gainReference && gainReference->At(x, y, gainUsed) && gainUsed == 0)
                        gainUsed = 1.0;   // a dead pixel of the reference leaves the pixel as it is
                    sum += values.correction == 0 ? raw : values.correction == 1 ? raw - darkUsed : (raw - darkUsed) / gainUsed;
                }
            image.pixels[static_cast<std::size_t>(row) * image.width + column] = static_cast<float>(sum);
        }
    return image;
}

HRESULT CheckStorage(const StorageValues& storage, std::wstring& refusal)
{
    if (storage.fileFormat == 2) {
        refusal = L"The simulated camera cannot write DM4 files.";
        return E_NOTIMPL;
    }
    if (storage.fileFormat < 0 || storage.fileFormat > 3) {
        refusal = L"Unknown dose-fraction file format.";
        return E_INVALIDARG;
    }
    const std::filesystem::path folder(Win32Text::ToUtf8(storage.path));
    if (storage.path.empty() || !folder.is_absolute()) {
        refusal = L"The dose-fraction path must be an absolute folder.";
        return E_INVALIDARG;
    }
    if (storage.prefix.find_first_of(L"/\\") != std::wstring::npos || storage.prefix.find(L"..") != std::wstring::npos) {
        refusal = L"The dose-fraction prefix must not hold a path separator or \"..\".";
        return E_ACCESSDENIED;
    }
    std::error_code error;
    if (!std::filesystem::is_directory(folder, error)) {
        refusal = L"The dose-fraction folder does not exist.";
        return HRESULT_FROM_WIN32(ERROR_PATH_NOT_FOUND);
    }
    return S_OK;
}

std::vector<std::string> FractionFileNames(const StorageValues& storage, std::int32_t exposure, std::size_t fractions)
{
    const std::filesystem::path folder(Win32Text::ToUtf8(storage.path));
    const std::string prefix = Win32Text::ToUtf8(storage.prefix);
    char number[32];
    std::snprintf(number, sizeof number, "_%04d", static_cast<int>(exposure));
    std::vector<std::string> names;
    if (storage.fileFormat == 0) {
        for (std::size_t i = 0; i < fractions; ++i) {
            char fraction[32];
            std::snprintf(fraction, sizeof fraction, "_%03zu.mrc", i + 1);
            names.push_back((folder / (prefix + number + fraction)).string());
        }
    } else {
        names.push_back((folder / (prefix + number + (storage.fileFormat == 1 ? ".tif" : ".mrc"))).string());
    }
    return names;
}

// The pixels in the data format: 32-bit floats, or whole counts of 0 to 127 in one byte (packed).
HRESULT Encode(const StorageValues& storage, const SensorImage& image, std::vector<BYTE>& bytes, std::wstring& refusal)
{
    if (storage.dataFormat == 1) {
        bytes.resize(image.pixels.size());
        for (std::size_t i = 0; i < image.pixels.size(); ++i) {
            const float v = image.pixels[i];
            if (v < 0 || v > 127 || v != std::floor(v)) {
                refusal = L"The packed data format holds whole counts of 0 to 127 only.";
                return E_INVALIDARG;
            }
            bytes[i] = static_cast<BYTE>(v);
        }
        return S_OK;
    }
    bytes.resize(image.pixels.size() * sizeof(float));
    std::memcpy(bytes.data(), image.pixels.data(), bytes.size());
    return S_OK;
}

// The description of the calling thread's error information (which it takes), empty without one.
std::wstring TakeErrorDescription()
{
    IErrorInfo* info = nullptr;
    if (::GetErrorInfo(0, &info) != S_OK || !info)
        return {};
    BSTR description = nullptr;
    std::wstring text;
    if (SUCCEEDED(info->GetDescription(&description)) && description)
        text.assign(description, ::SysStringLen(description));
    ::SysFreeString(description);
    info->Release();
    return text;
}

// The pages of a TIFF written at `at`; a failure's text (naming `name`) goes to `failure`. The
// directory is flushed and the file closed on a descriptor of its own, both checked.
HRESULT WriteTiff(const std::string& name, const std::string& at, const StorageValues& storage,
                  const std::vector<SensorImage>& fractions, const std::vector<std::vector<BYTE>>& encoded,
                  std::wstring& failure)
{
    const std::wstring shown = Win32Text::FromUtf8(name);
    // The system's reason, then the save helper's cause and what to do where it knows them (a full
    // disk, a full share).
    const auto reason = [&](int error) {
        const std::string why = Win32Save::ExplainWriteError(at, error);
        return Win32Text::FromUtf8(Win32Save::Reason(error) + (why.empty() ? std::string() : ": " + why));
    };
    const auto fail = [&](const wchar_t* step, int error) {
        failure = std::wstring(L"Cannot ") + step + L" '" + shown + L"': " + reason(error) + L".";
        return E_FAIL;
    };
    errno = 0;
    TIFF* tiff = TIFFOpen(at.c_str(), "w");
    if (!tiff) {
        failure = L"Cannot open '" + shown + L"' for writing: " + reason(errno) + L".";
        return E_FAIL;
    }
    const bool packed = storage.dataFormat == 1;
    bool ok = true;
    errno = 0;
    for (std::size_t page = 0; page < fractions.size() && ok; ++page) {
        const auto& image = fractions[page];
        TIFFSetField(tiff, TIFFTAG_IMAGEWIDTH, static_cast<std::uint32_t>(image.width));
        TIFFSetField(tiff, TIFFTAG_IMAGELENGTH, static_cast<std::uint32_t>(image.height));
        TIFFSetField(tiff, TIFFTAG_SAMPLESPERPIXEL, 1);
        TIFFSetField(tiff, TIFFTAG_BITSPERSAMPLE, packed ? 8 : 32);
        TIFFSetField(tiff, TIFFTAG_SAMPLEFORMAT, packed ? SAMPLEFORMAT_UINT : SAMPLEFORMAT_IEEEFP);
        TIFFSetField(tiff, TIFFTAG_PHOTOMETRIC, PHOTOMETRIC_MINISBLACK);
        TIFFSetField(tiff, TIFFTAG_PLANARCONFIG, PLANARCONFIG_CONTIG);
        TIFFSetField(tiff, TIFFTAG_ROWSPERSTRIP, static_cast<std::uint32_t>(image.height));
        TIFFSetField(tiff, TIFFTAG_SUBFILETYPE, FILETYPE_PAGE);
        TIFFSetField(tiff, TIFFTAG_PAGENUMBER, static_cast<std::uint16_t>(page), static_cast<std::uint16_t>(fractions.size()));
        const std::size_t rowBytes = static_cast<std::size_t>(image.width) * (packed ? 1 : 4);
        for (std::int32_t row = 0; row < image.height && ok; ++row)
            ok = TIFFWriteScanline(tiff, const_cast<BYTE*>(encoded[page].data() + rowBytes * row), static_cast<std::uint32_t>(row), 0) == 1;
        ok = ok && TIFFWriteDirectory(tiff) == 1;
    }
    ok = ok && TIFFFlush(tiff) == 1;
    const int written = errno;
    // TIFFClose would close the descriptor without a word about a failed close.
    const int fd = TIFFFileno(tiff);
    TIFFCleanup(tiff);
    errno = 0;
    const bool closed = ::close(fd) == 0;
    if (!ok)
        return fail(L"write", written);
    return closed ? S_OK : fail(L"close", errno);
}

// Every file of the exposure is written beside its name first; only when all are whole do they
// take their names, each only a free one, made durable together (one save set). A failure leaves
// none of them (and so nothing that would refuse the next attempt as existing already) and names
// the file and the reason.
HRESULT WriteFractions(const StorageValues& storage, std::int32_t exposure, const std::vector<SensorImage>& fractions,
                       std::vector<std::string>& written, std::wstring& refusal)
{
    if (const HRESULT checked = CheckStorage(storage, refusal); FAILED(checked))
        return checked;
    if (fractions.empty())
        return S_OK;
    const auto names = FractionFileNames(storage, exposure, fractions.size());
    std::error_code error;
    for (const auto& name : names)
        if (std::filesystem::exists(name, error)) {
            refusal = L"The dose-fraction file '" + Win32Text::FromUtf8(name) + L"' exists already; it is not overwritten.";
            return HRESULT_FROM_WIN32(ERROR_FILE_EXISTS);
        }
    std::vector<std::vector<BYTE>> encoded(fractions.size());
    for (std::size_t i = 0; i < fractions.size(); ++i)
        if (const HRESULT hr = Encode(storage, fractions[i], encoded[i], refusal); FAILED(hr))
            return hr;
    const auto failed = [&](HRESULT hr, const std::wstring& why) {
        refusal = L"The dose fractions could not be written: " + why;
        return hr;
    };
    Win32Save::SaveSet saves;
    // A refusal says its cause and what to do, where the save helper knows them (a folder that may
    // not be written, a full share).
    for (const auto& name : names)
        if (Win32Save::SafeSave& save = saves.Add(name); const int e = save.Error())
            return failed(E_FAIL, L"Cannot open '" + Win32Text::FromUtf8(name) + L"' for writing: " +
                                      Win32Text::FromUtf8(save.Why(e)) + L".");
    const bool packed = storage.dataFormat == 1;
    const auto layout = PixelbankStandIn::PackedLayout(fractions[0].width, fractions[0].height, packed ? 8 : 32, packed ? 1 : 2);
    HRESULT hr = S_OK;
    std::wstring why;
    if (storage.fileFormat == 0) {
        for (std::size_t i = 0; i < fractions.size() && SUCCEEDED(hr); ++i)
            hr = PixelbankStandIn::WriteMrcStackAt(layout, {encoded[i].data()}, names[i], saves[i].Path(), {});
        if (FAILED(hr))
            why = TakeErrorDescription();
    } else if (storage.fileFormat == 3) {
        std::vector<const BYTE*> sections;
        for (const auto& bytes : encoded)
            sections.push_back(bytes.data());
        if (FAILED(hr = PixelbankStandIn::WriteMrcStackAt(layout, sections, names[0], saves[0].Path(), {})))
            why = TakeErrorDescription();
    } else {
        hr = WriteTiff(names[0], saves[0].Path(), storage, fractions, encoded, why);
    }
    if (FAILED(hr))
        return failed(hr, why);
    // Every file takes a free name, or none does (those put in place already go again).
    if (const int e = saves.CommitIfNew()) {
        const std::size_t at = saves.FailedFile();
        return failed(e == EEXIST ? HRESULT_FROM_WIN32(ERROR_FILE_EXISTS) : E_FAIL,
                      L"Cannot " + Win32Text::FromUtf8(saves[at].FailedStep()) + L" '" + Win32Text::FromUtf8(names[at]) +
                          L"': " + Win32Text::FromUtf8(saves[at].Why(e)) + L".");
    }
    written.insert(written.end(), names.begin(), names.end());
    return S_OK;
}

} // namespace CameraAcquisitionDetail

// The inserted (or moving) fluorescent screen stops the beam above the cameras.
double BeamCurrent() { return Detail::Beam::CurrentAt(Detail::Beam::Place::BelowTheScreen); }

double ColumnBeamCurrent() { return Detail::Beam::SpecimenCurrent(); }

double CameraDarkReference(const std::wstring& camera, std::int32_t x, std::int32_t y)
{
    auto state = CameraDetail::Find(camera);
    if (!state)
        throw std::invalid_argument("no camera of that name");
    return CameraAcquisitionDetail::DarkAt(state->setup, x, y);
}

double CameraGainReference(const std::wstring& camera, std::int32_t x, std::int32_t y)
{
    auto state = CameraDetail::Find(camera);
    if (!state)
        throw std::invalid_argument("no camera of that name");
    return CameraAcquisitionDetail::GainAt(state->setup, x, y);
}

void SetCameraNoise(bool on)
{
    auto& server = Detail::Server::Instance();
    std::lock_guard lock(server.mutex);
    CameraAcquisitionDetail::ControlsLocked().noise = on;
}

void SetCameraScene(CameraScene scene)
{
    auto& server = Detail::Server::Instance();
    std::lock_guard lock(server.mutex);
    CameraAcquisitionDetail::ControlsLocked().flatScene = scene == CameraScene::Flat;
}

void SetFlatBeam(double electronsPerPixelSecond)
{
    SetCameraScene(CameraScene::Flat);
    Set("Optics.SpotSizeIndex", std::int32_t{1});
    // The source's brightness that gives the wanted current with the rest of the beam as it is.
    Set("Beam.Brightness", 1.0);
    const Detail::Beam::State beam = Detail::Beam::Read();
    if (!(beam.columnCurrent > 0))
        throw std::logic_error("SetFlatBeam: the source sends no beam into the column");
    const double wanted = electronsPerPixelSecond * Detail::Beam::ElementaryCharge * 4096.0 * 4096.0;
    Set("Beam.Brightness", wanted / beam.columnCurrent);
}

} // namespace Qyr::InstrumentServer

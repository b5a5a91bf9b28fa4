// The optics and gun-alignment state: sections, their text format, files, registry copy and the
// array forms of the test controls.
#include "OpticsState.h"

#include <cmath>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <debugapi.h>
#include <win32paths.h>
#include <win32save.h>
#include <winreg.h>

namespace Qyr::InstrumentServer {

namespace Detail {

namespace OpticsStateDetail {

std::mutex FormsMutex;
std::map<std::string, ArrayForm> Forms;   // guarded by FormsMutex

std::vector<double> Repeat(double value, size_t n) { return std::vector<double>(n, value); }

std::string FormatNumber(double value)
{
    char buffer[40];
    std::snprintf(buffer, sizeof buffer, "%.17g", value);
    return buffer;
}

std::string FormatValue(const Value& value)
{
    if (const auto* real = std::get_if<double>(&value))
        return FormatNumber(*real);
    if (const auto* code = std::get_if<std::int32_t>(&value))
        return std::to_string(*code);
    if (const auto* text = std::get_if<std::wstring>(&value))
        return Win32Text::ToUtf8(*text);
    std::string joined;
    for (const double v : std::get<std::vector<double>>(value)) {
        if (!joined.empty())
            joined += ',';
        joined += FormatNumber(v);
    }
    return joined;
}

bool ParseNumber(const std::string& text, double& value)
{
    if (text.empty())
        return false;
    std::size_t used = 0;
    try {
        value = std::stod(text, &used);
    } catch (...) {
        return false;
    }
    return used == text.size() && std::isfinite(value);
}

// A value of the same form as `current`.
bool ParseValue(const Value& current, const std::string& text, Value& value)
{
    if (std::holds_alternative<std::wstring>(current)) {
        value = Win32Text::FromUtf8(text);
        return true;
    }
    if (std::holds_alternative<std::int32_t>(current)) {
        double number = 0;
        if (!ParseNumber(text, number) || number != std::floor(number) || std::abs(number) > 2147483647.0)
            return false;
        value = static_cast<std::int32_t>(number);
        return true;
    }
    if (std::holds_alternative<double>(current)) {
        double number = 0;
        if (!ParseNumber(text, number))
            return false;
        value = number;
        return true;
    }
    std::vector<double> numbers;
    if (!text.empty()) {
        std::stringstream stream(text);
        std::string item;
        while (std::getline(stream, item, ',')) {
            double number = 0;
            if (!ParseNumber(item, number))
                return false;
            numbers.push_back(number);
        }
        if (text.back() == ',')
            return false;
    }
    value = numbers;
    return true;
}

// Vectors, matrices and tables keep their size; lists ("...List", "...Array") may change it.
bool FixedSize(const std::string& setting)
{
    const auto endsWith = [&](const std::string& tail) {
        return setting.size() >= tail.size() && setting.compare(setting.size() - tail.size(), tail.size(), tail) == 0;
    };
    return !endsWith("List") && !endsWith("Array");
}

const wchar_t* const RegistryKey = L"SOFTWARE\\Qyr\\OpticsAlignments";

std::filesystem::path AlignmentFolder()
{
    // A Windows folder ("C:\\Pyrrin\\Alg\\") goes through the drive mapping; a Linux one passes.
    const std::wstring setting = std::get<std::wstring>(Server::Instance().Get("Optics.AlignmentFolder"));
    if (!setting.empty())
        return Win32Paths::NativePath(std::wstring_view(setting));
    const std::string installed = InstalledFolderName();
    if (installed.empty())
        return {};
    return std::filesystem::path(installed) / "Alignments";
}

// A bare file name: no separators, no "..", no drive or UNC form, no control characters.
bool IsBareName(const std::wstring& name)
{
    if (name.empty() || name == L"." || name == L"..")
        return false;
    for (const wchar_t c : name)
        if (c == L'/' || c == L'\\' || c == L':' || c < 0x20)
            return false;
    return name.find(L"..") == std::wstring::npos;
}

HRESULT ResolveFile(const std::wstring& path, BSTR fileName, bool customPath, std::filesystem::path& file, bool creating)
{
    const std::wstring name = fileName ? std::wstring(fileName, SysStringLen(fileName)) : std::wstring();
    if (!IsBareName(name)) {
        SetServerError(L"The alignment file name must be a bare name inside the alignment folder.", L"InstrumentServer");
        return E_INVALIDARG;
    }
    std::filesystem::path folder;
    if (customPath) {
        folder = Win32Text::ToUtf8(path);
        std::error_code error;
        if (path.empty() || !std::filesystem::is_directory(folder, error)) {
            SetServerError(L"The alignment folder does not exist.", L"InstrumentServer");
            return HRESULT_FROM_WIN32(ERROR_PATH_NOT_FOUND);
        }
    } else {
        folder = AlignmentFolder();
        if (folder.empty()) {
            SetServerError(L"The server has no alignment folder.", L"InstrumentServer");
            return E_FAIL;
        }
        std::error_code error;
        if (creating)
            std::filesystem::create_directories(folder, error);
    }
    // The alignment folder holds name + ".alg", the file the alignments repository lists; a
    // custom path takes the name as given.
    file = folder / Win32Text::ToUtf8(customPath ? name : name + L".alg");
    return S_OK;
}

const char* const FileHeader = "# Qyr simulated optics alignments 1";

std::vector<std::string> AllNames(const SectionTable& table)
{
    std::vector<std::string> names;
    for (const auto& section : table)
        names.push_back(section.name);
    return names;
}

} // namespace OpticsStateDetail


const SectionTable& OpticsSections()
{
    static const SectionTable table = {
        {"Intensity", {"Optics.IntensityList", "Optics.IntensityPreset", "Optics.IntensityZoom", "Optics.IntensityListArray",
                       "Optics.MonoIntensityListArray"}},
        {"Focus", {"Optics.FocusCorrection", "Optics.FocusPreset", "Optics.FocusCorrectionList"}},
        {"Gun", {"Optics.GunCrossover"}},
        {"Stem", {"Optics.StemIntensityPreset"}},
        {"Condenser", {"Optics.CondenserCalibration", "Optics.CondenserCalibrationTable"}},
        {"Matrices", {"Optics.ImageShiftToBeamShift", "Optics.AstigmatismCorrection", "Optics.ComaCorrection"}},
        {"Distortion", {"Distortion.Distortion", "Distortion.Correction", "Distortion.CorrectionList", "Distortion.StigToStig"}},
    };
    return table;
}

const SectionTable& SourceSections()
{
    static const SectionTable table = {
        {"GunShift", {"Gun.Shift"}},
        {"GunTilt", {"Gun.Tilt"}},
        {"Emission", {"Gun.ExtractorVoltage", "Gun.GunLens"}},
        {"Notes", {"Gun.Note"}},
    };
    return table;
}

void ResetOpticsLocked(std::map<std::string, Value>& settings)
{
    std::vector<double> calibration;
    for (int i = 0; i < 24; ++i)
        calibration.push_back(0.5 + 0.01 * i);
    const std::map<std::string, Value> defaults = {
        {"Optics.AlignmentFolder", std::wstring()},
        {"Optics.IntensityList", 0.25},
        {"Optics.IntensityPreset", 0.4},
        {"Optics.IntensityZoom", 0.0},
        {"Optics.IntensityListArray", std::vector<double>{0.1, 0.2, 0.3}},
        {"Optics.MonoIntensityListArray", std::vector<double>{0.15, 0.25}},
        {"Optics.FocusCorrection", 1.5e-6},
        {"Optics.FocusPreset", -2e-7},
        {"Optics.FocusCorrectionList", std::vector<double>{1e-6, 2e-6}},
        {"Optics.GunCrossover", 0.75},
        {"Optics.StemIntensityPreset", 0.33},
        {"Optics.CondenserCalibration", 0.61},
        {"Optics.CondenserCalibrationTable", calibration},
        {"Optics.ImageShiftToBeamShift", std::vector<double>{1.0, 0.1, 0.01, -0.1, 1.0, 0.02}},
        {"Optics.AstigmatismCorrection", std::vector<double>{1.0, 0.0, 0.0, 0.0, 1.0, 0.0}},
        {"Optics.ComaCorrection", std::vector<double>{0.9, 0.05, 0.0, -0.05, 0.9, 0.0}},
        {"Distortion.Distortion", std::vector<double>{0.001, -0.002}},
        {"Distortion.Correction", std::vector<double>{0.0, 0.0}},
        {"Distortion.CorrectionList", std::vector<double>{0.1, 0.2, 0.3, 0.4}},
        {"Distortion.StigToStig", std::vector<double>{1.0, 0.0, 0.0, 0.0, 1.0, 0.0}},
        {"Gun.Shift", std::vector<double>{0.01, 0.02}},
        {"Gun.Tilt", std::vector<double>{-0.03, 0.04}},
        {"Gun.ExtractorVoltage", 4100.0},
        {"Gun.GunLens", 3.0},
        {"Gun.Note", std::wstring(L"simulated gun alignment")},
        {"ImageDeflector.Tilt", std::vector<double>{0.0, 0.0}},
        {"ImageDeflector.Shift", std::vector<double>{0.0, 0.0}},
        {"ImageDeflector.RawShift", std::vector<double>{0.0, 0.0}},
        {"ImageDeflector.RawTilt", std::vector<double>{0.0, 0.0}},
        {"ImageDeflectorAlignments.Tilt", std::vector<double>{0.0, 0.0}},
        {"ImageDeflectorAlignments.Shift", std::vector<double>{0.0, 0.0}},
        {"ImageDeflectorAlignments.TiltPivotPoint", std::vector<double>{0.0, 0.0}},
        {"ImageDeflectorAlignments.ShiftPivotPoint", std::vector<double>{0.0, 0.0}},
        {"ImageDeflectorAlignments.LowerCorrection", std::vector<double>{0.0, 0.0}},
        {"ImageDeflectorAlignments.MagnificationDependentShiftCorrection", std::vector<double>{0.0, 0.0}},
        {"GunDeflector.RawShift", std::vector<double>{0.0, 0.0}},
        {"BeamDeflector.Shift", std::vector<double>{0.0, 0.0}},
        {"BeamDeflector.RawTilt", std::vector<double>{0.0, 0.0}},
        {"BeamDeflector.DarkFieldBeamTilt", std::vector<double>{0.0, 0.0}},
        {"BeamDeflectorAlignments.Tilt", std::vector<double>{0.0, 0.0}},
        {"BeamDeflectorAlignments.Shift", std::vector<double>{0.0, 0.0}},
        {"BeamDeflectorAlignments.TiltPivotPoint", std::vector<double>{0.0, 0.0}},
        {"BeamDeflectorAlignments.ShiftPivotPoint", std::vector<double>{0.0, 0.0}},
        {"BeamDeflectorAlignments.LowerCorrection", std::vector<double>{0.0, 0.0}},
        {"BeamDeflectorAlignments.PerpendicularCorrection", std::vector<double>{0.0, 0.0}},
        {"BeamDeflectorAlignments.DarkFieldBeamTiltCalibration", std::vector<double>{0.0, 0.0}},
        {"Stigmators.DeflectionFactorSupported", std::int32_t{VARIANT_TRUE}},
        {"Stigmators.5.ThreeFoldFactor", std::vector<double>{1.0, 0.0, 0.0, 0.0, 1.0, 0.0}},
        {"GunDeflectorAlignments.Tilt", std::vector<double>{0.0, 0.0}},
        {"GunDeflectorAlignments.Shift", std::vector<double>{0.0, 0.0}},
        {"GunDeflectorAlignments.TiltPivotPoint", std::vector<double>{0.0, 0.0}},
        {"GunDeflectorAlignments.ShiftPivotPoint", std::vector<double>{0.0, 0.0}},
        {"GunDeflectorAlignments.LowerCorrection", std::vector<double>{0.0, 0.0}},
        {"GunDeflectorAlignments.SpotList", std::vector<double>{0.0, 0.0}},
        {"GunDeflectorAlignments.SpotListArray", std::vector<double>{1.0, 2.0, 3.0, 4.0, 5.0, 6.0}},
    };
    for (const auto& [name, value] : defaults)
        settings[name] = value;
    // The condenser DC deflector's alignments, and the hardware correction: switch indices 0 to 5,
    // the present one 2; index k holds k + v / 10 for its correction v (0 to 7).
    for (const char* name : {"Tilt", "Shift", "TiltPivotPoint", "ShiftPivotPoint", "LowerCorrection", "TiltOffset", "ShiftOffset"})
        settings[std::string("CondenserDeflectorAlignments.") + name] = std::vector<double>{0.0, 0.0};
    settings["BeamAcDeflector.ScanRotationOffset"] = 0.0;
    settings["HardwareCorrection.Minimum"] = std::int32_t{0};
    settings["HardwareCorrection.Maximum"] = std::int32_t{5};
    settings["HardwareCorrection.Current"] = std::int32_t{2};
    for (int index = 0; index <= 5; ++index) {
        std::vector<double> values;
        for (int v = 0; v < 8; ++v)
            values.push_back(index + v / 10.0);
        settings["HardwareCorrection." + std::to_string(index)] = values;
    }
    for (int code = 0; code <= 8; ++code) {
        const std::string prefix = "Stigmators." + std::to_string(code) + ".";
        settings[prefix + "Input"] = std::vector<double>{0.0, 0.0};
        settings[prefix + "DeflectionFactor"] = std::vector<double>{1.0, 0.0, 0.0, 0.0, 1.0, 0.0};
    }
    std::lock_guard lock(OpticsStateDetail::FormsMutex);
    OpticsStateDetail::Forms.clear();
}

std::string FormatSections(const SectionTable& table)
{
    std::string text;
    for (const auto& section : table) {
        text += "[" + section.name + "]\n";
        for (const auto& setting : section.settings)
            text += setting + "=" + OpticsStateDetail::FormatValue(Server::Instance().Get(setting)) + "\n";
    }
    return text;
}

bool ParseSections(const SectionTable& table, const std::string& text, const std::vector<std::string>& names,
                   std::map<std::string, Value>& values, std::string& error)
{
    for (const auto& name : names) {
        bool known = false;
        for (const auto& section : table)
            known = known || section.name == name;
        if (!known) {
            error = "Unknown alignment section \"" + name + "\".";
            return false;
        }
    }
    std::map<std::string, std::map<std::string, Value>> found;
    const Section* current = nullptr;
    std::stringstream stream(text);
    std::string line;
    int number = 0;
    while (std::getline(stream, line)) {
        ++number;
        if (!line.empty() && line.back() == '\r')
            line.pop_back();
        if (line.empty() || line[0] == '#' || line[0] == ';')
            continue;
        // Content may be a merged alignment file: the sections of other devices, their blocks and
        // the file's comments are skipped; only this table's sections are read.
        if (line.front() == '[' && line.back() == ']') {
            const std::string name = line.substr(1, line.size() - 2);
            current = nullptr;
            for (const auto& section : table)
                if (section.name == name)
                    current = &section;
            if (current)
                found[name];
            continue;
        }
        if (!current)
            continue;
        const auto equals = line.find('=');
        if (equals == std::string::npos) {
            error = "Malformed alignment content in line " + std::to_string(number) + ".";
            return false;
        }
        const std::string setting = line.substr(0, equals);
        if (std::find(current->settings.begin(), current->settings.end(), setting) == current->settings.end()) {
            error = "Unknown alignment value \"" + setting + "\" in line " + std::to_string(number) + ".";
            return false;
        }
        const Value old = Server::Instance().Get(setting);
        Value value;
        const bool sized = std::holds_alternative<std::vector<double>>(old) && OpticsStateDetail::FixedSize(setting);
        if (!OpticsStateDetail::ParseValue(old, line.substr(equals + 1), value) ||
            (sized && std::get<std::vector<double>>(value).size() != std::get<std::vector<double>>(old).size())) {
            error = "Malformed value of \"" + setting + "\" in line " + std::to_string(number) + ".";
            return false;
        }
        found[current->name][setting] = value;
    }
    for (const auto& name : names) {
        const auto it = found.find(name);
        if (it == found.end()) {
            error = "The alignment content lacks the section \"" + name + "\".";
            return false;
        }
        for (auto& [setting, value] : it->second)
            values[setting] = value;
    }
    return true;
}

HRESULT SaveAlignmentFile(const SectionTable& table, const std::wstring& path, BSTR fileName, bool customPath)
{
    std::filesystem::path file;
    if (const HRESULT hr = OpticsStateDetail::ResolveFile(path, fileName, customPath, file, true); FAILED(hr))
        return hr;
    // Written beside the file and put in place whole: a failure keeps the alignment stored before.
    Win32Save::SafeSave save(file.string());
    int error = save.Error();
    if (error == 0)
        error = save.Write(std::string(OpticsStateDetail::FileHeader) + "\n" + FormatSections(table));
    if (error == 0)
        error = save.Commit();
    if (error != 0) {
        // The cause and what to do, where the save helper knows them (a folder that may not be
        // written, a full disk).
        SetServerError(L"The alignment file cannot be written: " + Win32Text::FromUtf8(save.Failure(error)) + L".", L"InstrumentServer");
        return STG_E_WRITEFAULT;
    }
    return S_OK;
}

HRESULT LoadAlignmentFile(const SectionTable& table, const std::wstring& path, BSTR fileName, bool customPath)
{
    std::filesystem::path file;
    if (const HRESULT hr = OpticsStateDetail::ResolveFile(path, fileName, customPath, file, false); FAILED(hr))
        return hr;
    // A save that wrote the file in place and was cut off (a colleague's, in a shared folder): its
    // earlier content back first, or the file is not read (it may be torn, or is being saved now).
    std::string why;
    if (Win32Save::PrepareToRead(file.string(), &why) != 0) {
        SetServerError(L"The alignment file cannot be read: " + Win32Text::FromUtf8(why) + L".", L"InstrumentServer");
        return STG_E_READFAULT;
    }
    // What the check found beside a file that is read (its earlier content put back, a mark that
    // is not a save's own and was ignored) goes to the log (the debug output), not dropped.
    if (!why.empty())
        OutputDebugStringA(("Alignment file '" + file.string() + "': " + why + "\n").c_str());
    std::ifstream in(file, std::ios::binary);
    if (!in) {
        SetServerError(L"The alignment file does not exist.", L"InstrumentServer");
        return HRESULT_FROM_WIN32(ERROR_FILE_NOT_FOUND);
    }
    std::string header;
    std::getline(in, header);
    std::stringstream rest;
    rest << in.rdbuf();
    std::map<std::string, Value> values;
    std::string error;
    if (header != OpticsStateDetail::FileHeader || !ParseSections(table, rest.str(), OpticsStateDetail::AllNames(table), values, error)) {
        SetServerError(L"The alignment file is malformed. " + Win32Text::FromUtf8(error), L"InstrumentServer");
        return HRESULT_FROM_WIN32(ERROR_INVALID_DATA);
    }
    for (const auto& [name, value] : values)
        Server::Instance().Set(name, value);
    return S_OK;
}

HRESULT SaveAlignmentRegistry(const SectionTable& table)
{
    HKEY key = nullptr;
    if (RegCreateKeyExW(HKEY_LOCAL_MACHINE, OpticsStateDetail::RegistryKey, 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &key, nullptr) != ERROR_SUCCESS) {
        SetServerError(L"The alignments' registry key cannot be written.", L"InstrumentServer");
        return E_ACCESSDENIED;
    }
    LSTATUS status = ERROR_SUCCESS;
    for (const auto& section : table)
        for (const auto& setting : section.settings) {
            const std::wstring name = Win32Text::FromUtf8(setting);
            const std::wstring text = Win32Text::FromUtf8(OpticsStateDetail::FormatValue(Server::Instance().Get(setting)));
            const LSTATUS written = RegSetValueExW(key, name.c_str(), 0, REG_SZ, reinterpret_cast<const BYTE*>(text.c_str()),
                                                   static_cast<DWORD>((text.size() + 1) * sizeof(wchar_t)));
            if (written != ERROR_SUCCESS)
                status = written;
        }
    RegCloseKey(key);
    if (status != ERROR_SUCCESS) {
        SetServerError(L"The alignments cannot be written to the registry.", L"InstrumentServer");
        return HRESULT_FROM_WIN32(status);
    }
    return S_OK;
}

ArrayForm FormOf(const std::string& array)
{
    std::lock_guard lock(OpticsStateDetail::FormsMutex);
    const auto it = OpticsStateDetail::Forms.find(array);
    return it == OpticsStateDetail::Forms.end() ? ArrayForm{} : it->second;
}

} // namespace Detail

void SetArrayForm(const std::string& array, const ArrayForm& form)
{
    std::lock_guard lock(Detail::OpticsStateDetail::FormsMutex);
    Detail::OpticsStateDetail::Forms[array] = form;
}

} // namespace Qyr::InstrumentServer

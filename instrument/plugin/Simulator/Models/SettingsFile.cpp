// The settings file's keys.
#include "Simulator/Models/SettingsFile.h"

#include <Keelson/Exceptions.h>
#include <Keelson/TypeNames.h>
#include <XmlLimits/XmlLimits.h>

#include <boost/algorithm/string/split.hpp>
#include <boost/property_tree/ptree.hpp>
#include <boost/property_tree/xml_parser.hpp>

#include <cmath>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <vector>

namespace Qyr::Tem::Kelvo::Simulator {

namespace SettingsFileDetail {

namespace pt = boost::property_tree;

// Finds the settings file beside a task file and loads it into SimulatorSettings. ReadSettingsFile
// limits and checks the raw text, parses it as XML, then walks the root's children and matches
// each name against single keys and four calibration groups. The helpers convert as they read, so
// micron values are stored in metres and degrees in radians. Keys are applied directly to the
// caller's settings in document order: an absent key keeps its old value, a repeated one takes the
// last, and a failure does not undo earlier keys.
constexpr double kPi = 3.141592653589793;
constexpr double kMicron = 1e-6;

// A number as std::stod reads it; NaN and infinities are refused like text that is no number.
double Number(const std::string& text)
{
    const double value = Porting::Stod(text);
    // Needed because a NaN would slip through range tests written as "value < low", and infinities
    // would spread into the beam model.
    if (!std::isfinite(value))
        throw std::invalid_argument("invalid stod argument");
    return value;
}

// A number that must be above 0 (a grid period, a measuring resolution).
double PositiveNumber(const std::string& text)
{
    const double value = Number(text);
    // The grid period is later a divisor, both for the phase and for the number of bars, so zero
    // must not get in.
    if (!(value > 0))
        throw std::invalid_argument("invalid stod argument");
    return value;
}

double Angle(const std::string& key, const std::string& text, double limit)
{
    // Converted before the check, so limit and the value in the message are in radians. With a
    // limit of pi/2, 120 degrees becomes 2.094 and is refused, as is any negative angle; angles
    // are not wrapped round.
    const double value = Number(text) * kPi / 180;
    if (!(value >= 0 && value <= limit)) {
        std::ostringstream message;
        message << key << ": angle " << value << " [rad] out of limits <0, " << limit << ") [rad].";
        throw KelvoException(message.str());
    }
    return value;
}

bool EqualsIgnoringCase(const std::string& text, const char* word)
{
    std::size_t i = 0;
    for (; word[i] != '\0'; ++i)
        if (i >= text.size() || std::tolower(static_cast<unsigned char>(text[i])) != std::tolower(static_cast<unsigned char>(word[i])))
            return false;
    // The loop only shows that text begins with word; this rejects longer text, so "Nonesuch" does
    // not match "None".
    return i == text.size();
}

// UTF-8 to wide text; a malformed sequence is refused.
std::wstring FromUtf8(const std::string& text)
{
    std::wstring wide;
    for (std::size_t i = 0; i < text.size();) {
        const auto lead = static_cast<unsigned char>(text[i]);
        // The lead byte's high bits tell how many bytes follow; -1 marks a byte that cannot start
        // a character, such as a stray continuation byte.
        const int extra = lead < 0x80 ? 0 : (lead & 0xE0) == 0xC0 ? 1 : (lead & 0xF0) == 0xE0 ? 2 : (lead & 0xF8) == 0xF0 ? 3 : -1;
        // Tests the index of the sequence's last byte, so a character cut off at the end of the
        // text is refused before the loop reads past it.
        if (extra < 0 || i + static_cast<std::size_t>(extra) >= text.size())
            throw std::invalid_argument("SampleImage is not UTF-8 text");
        // The shifted mask strips the length bits: 0x1F, 0x0F or 0x07 for one, two or three
        // following bytes. E2 82 AC starts as 2, becomes 0x82 and ends as 0x20AC, the euro sign.
        char32_t code = extra == 0 ? lead : lead & (0x3F >> extra);
        for (int k = 1; k <= extra; ++k) {
            const auto next = static_cast<unsigned char>(text[i + static_cast<std::size_t>(k)]);
            if ((next & 0xC0) != 0x80)
                throw std::invalid_argument("SampleImage is not UTF-8 text");
            code = (code << 6) | (next & 0x3F);
        }
        wide.push_back(static_cast<wchar_t>(code));
        i += static_cast<std::size_t>(extra) + 1;
    }
    return wide;
}

RadiusCoefficients Coefficients(const std::string& text)
{
    std::vector<std::string> pieces;
    boost::algorithm::split(pieces, text, [](char c) { return c == ','; });
    // Pieces after the third are ignored. An empty piece, as in "1,,3", still counts here and is
    // left for Number to judge.
    if (pieces.size() < 3)
        throw std::invalid_argument("RadiusQuadraticCoeficients needs three comma-separated numbers, not " + text);
    // All three coefficients are scaled by the same 1e-6, which turns a radius in microns into
    // metres whatever the power of the C2 value it belongs to.
    return {Number(pieces[0]) * kMicron, Number(pieces[1]) * kMicron, Number(pieces[2]) * kMicron};
}

// The six keys of one calibration group, in the order they are compared.
struct CalibrationKeys {
    // A null pointer means the group has no such key, so that field of its calibration is not
    // touched by the file.
    const char* offset;
    const char* misalignmentAngle;
    const char* strengthX;
    const char* strengthY;
    const char* axesAngle;
    const char* rotation;
};

// Applies a key of the group; false when the name is not one of its keys.
bool ApplyCalibrationKey(const CalibrationKeys& keys, const std::string& name, const std::string& text, ShiftCalibration& cal)
{
    // The null test must come first, since comparing a std::string with a null pointer is
    // undefined. The misalignment vector is not a pair of coordinates: x holds the offset in
    // metres and y its angle in radians.
    if (keys.offset && name == keys.offset)
        cal.misalignment.x = Number(text) * kMicron;
    else if (keys.misalignmentAngle && name == keys.misalignmentAngle)
        cal.misalignment.y = Angle(name, text, 2 * kPi);
    else if (keys.strengthX && name == keys.strengthX)
        cal.strength.x = Number(text) * kMicron;
    else if (keys.strengthY && name == keys.strengthY)
        cal.strength.y = Number(text) * kMicron;
    else if (keys.axesAngle && name == keys.axesAngle)
        cal.axesAngle = Angle(name, text, kPi / 2);
    else if (keys.rotation && name == keys.rotation)
        cal.rotation = Angle(name, text, 2 * kPi);
    else
        return false;
    // ReadSettingsFile calls this inside its conditions and stops at the first group that returns
    // true; by then the value is already stored, so its branch has nothing left to do.
    return true;
}

} // namespace SettingsFileDetail

std::wstring SettingsFilePath(const std::wstring& taskFilePath)
{
    // Accepts either separator and keeps it in the folder, so "C:\tasks\a.xml" gives
    // "C:\tasks\Settings.xml". A bare file name gives "Settings.xml", relative to the current
    // directory.
    const std::size_t slash = taskFilePath.find_last_of(L"\\/");
    const std::wstring folder = slash == std::wstring::npos ? std::wstring() : taskFilePath.substr(0, slash + 1);
    return folder + L"Settings.xml";
}

void ReadSettingsFile(const std::string& path, SimulatorSettings& settings, const SampleImageLoader& loadSample)
{
    namespace pt = SettingsFileDetail::pt;
    using namespace SettingsFileDetail;
    // Going through u8string makes the path's bytes count as UTF-8, so names with non-ASCII
    // letters do not depend on the system's code page.
    std::ifstream stream(std::filesystem::path(std::u8string(path.begin(), path.end())), std::ios::binary);
    if (!stream)
        throw std::runtime_error(path + ": cannot open file");
    std::string text;
    XmlLimits::ReadAtMost(stream, XmlLimits::DefaultMaxBytes, text);
    // Runs on the raw text, so a document that breaks a limit never reaches the XML parser. An
    // empty result means nothing was refused.
    if (const std::string refused = XmlLimits::Violation(text); !refused.empty())
        throw std::runtime_error(path + ": " + refused);
    std::istringstream in(text);
    pt::ptree document;
    pt::read_xml(in, document);
    // Throws if the root element has another name, before any setting is changed.
    const pt::ptree& root = document.get_child("AdvancedCameraSimulator");

    static const CalibrationKeys beamShift{"BeamShiftMisalignmentOffsetMicrons", "BeamShiftMisalignmentAngleDegrees",
                                           "BeamShiftStrengthXMicronsPerExc",   "BeamShiftStrengthYMicronsPerExc",
                                           "BeamShiftAxesAngleDegrees",         "BeamShiftAngleDegrees"};
    static const CalibrationKeys condenser{"CondenserAstigmatismMicrons",     "CondenserAstigmatismAngleDegrees",
                                           "StigmatorStrengthXMicronsPerExc", "StigmatorStrengthYMicronsPerExc",
                                           "StigmatorAxesAngleDegrees",       "StigmatorAngleDegrees"};
    // The aperture has no strength keys, so a file cannot alter the strength in its calibration.
    static const CalibrationKeys aperture{"ApertureC2OffsetMicrons", "ApertureC2AngleDegrees", nullptr, nullptr,
                                          "ApertureC2MechanismAxesAngleDegrees", "ApertureC2MechanismAngleDegrees"};
    static const CalibrationKeys imageShift{"ImageShiftMisalignmentOffsetMicrons", "ImageShiftMisalignmentAngleDegrees",
                                            "ImageShiftStrengthXMicronsPerExc",   "ImageShiftStrengthYMicronsPerExc",
                                            "ImageShiftAxesAngleDegrees",         "ImageShiftAngleDegrees"};

    for (const auto& [name, node] : root) {
        const std::string& value = node.data();
        if (name == "SampleImage") {
            if (EqualsIgnoringCase(value, "None")) {
                // Without a sample the image size and bit depth have no other source here, so they
                // are set together with dropping any earlier sample image.
                settings.imageSize = {982.0, 982.0};
                settings.bitDepth = 10;
                settings.sampleImage = nullptr;
            } else {
                if (!loadSample)
                    throw std::runtime_error("no sample image loader for " + value);
                // The loader gets the settings themselves, not just the path, so storing the
                // sample is its job; nothing is set here.
                loadSample(FromUtf8(value), settings);
            }
        } else if (name == "MaximumScreenCurrentFegAmperes") {
            settings.maximumScreenCurrentFeg = Number(value);
        } else if (name == "RadiusQuadraticCoeficients") {
            const char* objective[2] = {"LM", "HM"};
            const char* probe[2] = {"Microprobe", "Nanoprobe"};
            // The array positions fix the table's layout: row 0 is LM and 1 is HM, column 0 is
            // Microprobe and 1 is Nanoprobe. All four entries must be present, as get_child throws
            // on a missing one.
            for (int o = 0; o < 2; ++o)
                for (int p = 0; p < 2; ++p)
                    settings.radiusCoefficients[o][p] = Coefficients(node.get_child(objective[o]).get_child(probe[p]).data());
        } else if (name == "RadiusReferenceApertureC2DiameterMicrons") {
            settings.referenceApertureDiameter = Number(value) * kMicron;
        } else if (name == "RadiusSpotMicrons") {
            settings.spotRadius = Number(value) * kMicron;
        } else if (name == "RadiusSpotLensTypeScale") {
            settings.lensTypeScale = Number(value);
        } else if (name == "RadiusSpotReferenceSpotsizeIndex") {
            settings.referenceSpotSizeIndex = Number(value);
        } else if (name == "RadiusSpotReferenceGunlens") {
            settings.referenceGunLens = Number(value);
        } else if (ApplyCalibrationKey(beamShift, name, value, settings.beamShift) ||
                   ApplyCalibrationKey(condenser, name, value, settings.condenserAstigmatism) ||
                   ApplyCalibrationKey(aperture, name, value, settings.apertureC2) ||
                   ApplyCalibrationKey(imageShift, name, value, settings.imageShift)) {
        } else if (name == "GridSimulation") {
            // Any text other than "on", whatever its case, turns the grid off without an error.
            settings.gridSimulation = EqualsIgnoringCase(value, "on");
        } else if (name == "GridbarWidthMicrons") {
            settings.gridBarWidth = Number(value) * kMicron;
        } else if (name == "GridbarPeriodMicrons") {
            settings.gridPeriod = PositiveNumber(value) * kMicron;
        } else if (name == "GridAngleDegrees") {
            settings.gridAngle = Angle(name, value, 2 * kPi);
        } else if (name == "EdgeRoughnessPixels") {
            // The key is accepted and must hold a valid number, but the value is not stored.
            // Without this branch a file containing it would be refused as having an unknown key.
            Number(value);
        } else if (name == "ScreenSizeFactor") {
            settings.screenSizeFactor = Number(value);
        } else if (name == "ScreenCurrentAreaResolution") {
            // One number sets both axes, so the measuring image is square.
            const double resolution = PositiveNumber(value);
            settings.screenCurrentAreaResolution = {resolution, resolution};
        } else {
            // A misspelt key stops the load instead of silently leaving the old value in place. A
            // new setting therefore needs its own branch above, or an entry in a calibration
            // group.
            throw KelvoException("Unknown key " + name + " (with value " + value + ").");
        }
    }
}

} // namespace Qyr::Tem::Kelvo::Simulator

/*
 * Builds the shared input for metadata serializer tests: one heavily populated record, a process
 * environment that exposes hidden locale and time zone dependence, and a lookup of accepted
 * element names. PinTimeZoneAndLocale changes global state, so it must run before the streams and
 * time conversions it is meant to influence. FullRecord then returns a record with fixed contents,
 * filled through the small time and UUID helpers, and leaves nothing to the clock or to random
 * numbers. IsKnownElementName is independent of both and answers from a constant set.
 */
#include "TestSupport.h"

#include <cstdlib>
#include <ctime>
#include <limits>
#include <memory>
#include <locale>
#include <set>

namespace MetadataTesting {

using namespace Qyr::MetadataLib;

namespace {

// Number punctuation that disagrees with the classic locale in every respect. A stream using it
// writes 1234567.5 as 1.234.567,5 in fixed notation with one decimal, and even the integer 1024
// becomes 1.024, which a classic parser reads as roughly one. Text that must not depend on the
// locale therefore needs a stream imbued with the classic locale, or a formatter that ignores
// locales.
struct CommaDecimals : std::numpunct<char> {
    char do_decimal_point() const override { return ','; }
    char do_thousands_sep() const override { return '.'; }
    // Each char is a group size, not a digit character: "\3" is the number three, and the last
    // size repeats for all further groups to the left. Writing "3" instead would ask for groups of
    // 51 digits in ASCII.
    std::string do_grouping() const override { return "\3"; }
};

// The explicit cast lets this compile whatever tick TimePoint uses. With a tick coarser than a
// millisecond it truncates, so an argument ending in 123 would lose its fraction.
TimePoint At(long long milliseconds)
{
    return TimePoint(std::chrono::duration_cast<TimePoint::duration>(std::chrono::milliseconds(milliseconds)));
}

// Derives all sixteen bytes from one seed in steps of 7: seed 1 gives 1, 8, 15 and so on up to
// 106. Two different seeds differ in every byte, and within one UUID no two bytes are equal, so
// swapped fields and reordered bytes both become visible.
Uuid UuidOf(std::uint8_t first)
{
    Uuid uuid;
    // The cast wraps modulo 256. The seeds 1 to 4 used below stay clear of that, as the largest
    // byte is 4 + 105 = 109.
    for (std::size_t i = 0; i < 16; ++i)
        uuid.bytes[i] = static_cast<std::uint8_t>(first + i * 7);
    return uuid;
}

} // namespace

// Affects the whole process and restores nothing, so later code in the same run sees these
// settings too.
void PinTimeZoneAndLocale()
{
    // POSIX offsets count westward, so CET-1 means one hour ahead of UTC. No daylight saving rule
    // follows the name, which keeps the offset the same in summer and winter. The last argument
    // replaces a TZ value that is already set.
    setenv("TZ", "CET-1", 1);
    // Makes the C library reread TZ; not every conversion function is required to do so by itself.
    tzset();
    // The new locale takes ownership of the facet and deletes it with the last locale that refers
    // to it, so it must not be freed here. Streams created from now on pick up the global locale,
    // while existing ones such as std::cout keep theirs until imbued.
    std::locale::global(std::locale(std::locale::classic(), new CommaDecimals));
}

// Values are chosen so that mistakes show: neighbouring fields mostly differ, and many numbers
// have no exact binary form. Changing a value here changes the input of every test that uses the
// record.
Metadata FullRecord()
{
    Metadata m;
    m.Core.Guid = UuidOf(1);
    m.Core.ParentGuid = UuidOf(2);
    m.Core.Md5Checksum = "d41d8cd98f00b204e9800998ecf8427e";
    m.Core.PrivateChecksum = "private";
    m.Core.FileName = "image 001.tif";
    m.Core.FileDatetime = At(1373883630123);
    m.Core.UserID = "operator";
    // Holds the characters that XML must escape in text or attributes, followed by the two UTF-8
    // bytes of U+00E4. Narrow strings thus carry UTF-8, in contrast to the wide strings among the
    // custom properties.
    m.Core.Comment = "Grains <a & b> \"quoted\" \xC3\xA4";
    m.Core.ApplicationSoftware = "Lumivo";
    m.Core.ApplicationSoftwareVersion = "3.2.0.0-abc";
    m.Core.ApplicationComputerName = "microscope-pc";

    m.Instrument.AcquisitionServer = "server";
    m.Instrument.AcquisitionServerVersion = "7.1";
    m.Instrument.ControlSoftware = "control";
    m.Instrument.ControlSoftwareVersion = "2.0";
    m.Instrument.Manufacturer = "Qyr";
    m.Instrument.InstrumentID = "9876";
    m.Instrument.InstrumentClass = "ZIV";
    m.Instrument.InstrumentModel = "Model 300";
    m.Instrument.ComputerName = "pc";

    m.Acquisition.AcquisitionStartDatetime = At(1373883600000);
    // Only 333 ms after Core.FileDatetime. If fractions of a second were dropped, the two times
    // would become equal.
    m.Acquisition.AcquisitionDatetime = At(1373883630456);
    m.Acquisition.AcquisitionID = UuidOf(3);
    m.Acquisition.BeamType = "Electron";
    m.Acquisition.ColumnType = "ZIV";
    m.Acquisition.SourceType = "XFEG";

    auto& o = m.Optics;
    // Running counter shared by both loops below. Every member gets its own value, which depends
    // on its position in the lists, so inserting or moving an entry changes the values of those
    // after it.
    double d = 1.0;
    // d is raised before use: the first member gets 2.25e-3 / 3 = 0.00075, the second 3.5e-3 / 3 =
    // 0.0011666..., which needs full precision to survive a round trip. After the 38 members d is
    // 48.5. The list only compiles while all the pointers have the same type.
    for (auto* member : {&o.GunLensSetting, &o.WehneltBias, &o.ExtractorVoltage, &o.AccelerationVoltage,
                         &o.DecelerationVoltage, &o.SpotSize, &o.C1LensIntensity, &o.C2LensIntensity,
                         &o.C3LensIntensity, &o.ObjectiveLensIntensity, &o.IntermediateLensIntensity,
                         &o.DiffractionLensIntensity, &o.Projector1LensIntensity, &o.Projector2LensIntensity,
                         &o.LorentzLensIntensity, &o.MiniCondenserLensIntensity, &o.EmissionCurrent, &o.BeamCurrent,
                         &o.BeamCurrentSelected, &o.BeamDiameter, &o.BeamConvergence, &o.ScreenCurrent,
                         &o.LastMeasuredScreenCurrent, &o.IlluminationIntensityNormalized, &o.WorkingDistance,
                         &o.EucentricWorkingDistance, &o.SamplePreTiltAngle, &o.SphericalAberration, &o.Focus,
                         &o.STEMFocus, &o.Defocus, &o.NominalMagnification, &o.CameraLength, &o.DiffractionFocus,
                         &o.FibL0Voltage, &o.FibL1Voltage, &o.FibL2Voltage, &o.GunFilamentSetting})
        *member = (d += 1.25) * 1e-3 / 3;
    // Continues from 48.5, so the first vector is {49 / 7, -49 / 11} = {7, -4.4545...} and the
    // last is {55 / 7, -5}. Braces guarantee left-to-right evaluation, so the second component
    // sees the already raised d; a call with parentheses would not guarantee that.
    for (auto* member : {&o.GunShiftRaw, &o.GunTiltRaw, &o.FullScanFieldOfView, &o.ScanFieldOfView, &o.BeamTilt,
                         &o.ImageShift, &o.BeamShift, &o.StigmatorRaw, &o.GunStigmatorRaw, &o.CondenserStigmatorRaw,
                         &o.ObjectiveStigmatorRaw, &o.DiffractionStigmatorRaw, &o.FibSteering})
        *member = Vector2<double>{(d += 0.5) / 7, -d / 11};
    o.SpotIndex = 5;
    o.IlluminationOn = true;
    o.IlluminationType = "Parallel";
    o.SampleTiltCorrectionOn = false;
    o.HighMagnificationMode = "SA";
    // Covers optional parts that are all present, all absent and mixed. The third entry has a 0
    // where the second has no value, so zero and absent must stay distinct. "Circular" and
    // "circular" differ only in case.
    o.Apertures = {{std::string("C2"), 2, "Motorized", "Circular", 5e-5, 1, Vector2<double>{1e-6, -2e-6}},
                   {std::nullopt, 3, "Fixed", "None", std::nullopt, std::nullopt, std::nullopt},
                   {std::string("Obj"), 4, "Motorized", "circular", 1e-5, 0, std::nullopt}};
    o.OperatingMode = OpticsOperatingMode::STEM;
    o.TEMOperatingSubMode = "Sub";
    o.OpticalMode = "Mode";
    o.ProjectorMode = OpticsProjectorMode::Diffraction;
    o.EFTEMOn = true;
    o.ObjectiveLensMode = "HM";
    o.IlluminationMode = "Probe";
    o.ProbeMode = OpticsProbeMode::Microprobe;
    o.CrossOverOn = false;

    m.EnergyFilter.AccelerationVoltageOffset = 1.5;
    m.EnergyFilter.DriftTubeVoltage = -2.25;
    m.EnergyFilter.EnergyShift = 0.1;
    m.EnergyFilter.EnergySelectionSlitWidth = 10;
    m.EnergyFilter.EnergySelectionSlitInserted = false;
    m.EnergyFilter.EntranceApertureDiameter = 2.5e-3;
    m.EnergyFilter.EntranceApertureType = "Round";

    m.Stage.StagePosition = {1e-6, -2e-6, 3.5e-7};
    // IsKnownElementName has no TiltAlpha or TiltBeta, only Tilt, Alpha and Beta, so field names
    // and element names do not map one to one.
    m.Stage.TiltAlpha = 0.1;
    m.Stage.TiltBeta = -0.2;
    m.Stage.Rotation = 1.5;
    m.Stage.HolderType = "Double tilt";
    m.Stage.HolderTemperature = 293.15;
    m.Stage.SampleLoader = "Autoloader";

    m.Scan.DwellTime = 1e-6;
    m.Scan.ScanSize = {1024, 768};
    // Four different values, all exact in binary, so a mixed-up order shows without any rounding
    // noise.
    m.Scan.ScanArea = Rectangle<double>{0.125, 0.25, 0.875, 0.5};
    m.Scan.MainsLockOn = true;
    m.Scan.LineTime = 1.5e-3;
    m.Scan.LineIntegrationCount = 2;
    m.Scan.LineInterlacing = 1;
    m.Scan.FrameTime = 1.2;
    m.Scan.AcquisitionTime = 2.4;
    m.Scan.ScanRotation = -0.3;

    m.Vacuum.SamplePressure = 1e-5;
    m.Vacuum.VacuumMode = "High";
    // This value and the next would both become 0.000000 in fixed notation with six decimals, so
    // they require an exponent or more digits.
    m.Vacuum.ElectronSourcePressure = 2e-9;
    m.Vacuum.IonSourcePressure = 3e-9;
    m.Vacuum.ElectronColumnPressure = 4e-7;
    m.Vacuum.IonColumnPressure = 5e-7;
    m.Vacuum.ProjectionChamberPressure = 6e-5;

    auto& b = m.BinaryResult;
    b.AcquisitionUnit = "CameraImage";
    b.CompositionType = "Single";
    b.ImageSize = std::make_pair(4096.0, 4096.0);
    // Agrees with the detector list below: counted from zero, entry 1 is the imaging detector,
    // whose name is also the one set on the next line. Reordering or renaming the detectors means
    // updating both.
    b.DetectorIndex = 1;
    b.Detector = "Vemra";
    b.FilterType = "Recursive";
    b.RecursiveFilterCoefficient = 0.25;
    b.FilterFrameCount = 4;
    // Unequal on purpose of detection: X and Y swapped would show here, but not in ImageSize or in
    // the units and prefix powers, which are the same for both axes.
    b.PixelSize = std::make_pair(2.5e-10, 3.5e-10);
    b.PixelSizeXUnit = "m";
    b.PixelSizeYUnit = "m";
    b.PixelSizeXUnitPrefixPower = -9;
    b.PixelSizeYUnitPrefixPower = -9;
    b.Offset = Vector2<double>{1e-7, -1e-7};
    b.IntensityScale = 1.5;
    b.IntensityScaleUnit = "counts";
    b.IntensityScaleUnitPrefixPower = 3;
    b.IntensityOffset = -12.5;
    b.BlackLevel = 10;
    b.WhiteLevel = 60000;
    b.Gamma = 1;
    b.Sigma = 3;
    b.Encoding = "Unsigned";
    b.BitsPerPixel = 16;
    // The largest value of 16 unsigned bits, 2^16 - 1, in keeping with BitsPerPixel and Encoding
    // above.
    b.PixelValueMaximum = 65535;
    b.PixelValueMinimum = 0;
    // Has eight significant digits. A stream at its default precision of six would shorten it to
    // 1234.57, or to 1.234,57 under CommaDecimals.
    b.PixelValueMean = 1234.5678;
    b.PixelValueStandardDeviation = 12.3;
    b.Sharpness = 0.7;
    b.SharpnessAlgorithm = "Laplace";
    b.DigitalContrast = 1.1;
    b.DigitalBrightness = -0.1;
    b.ReferenceTransformation = TransformMatrix{{1, 0.5, -3, 0.25, 1, 7}};
    b.AcquisitionArea = Rectangle<double>{0.1, 0.2, 0.9, 0.7};

    m.Sample.SampleGuid = UuidOf(4);
    m.Sample.SampleID = "S-1";
    m.Sample.SampleDescription = "Gold on carbon";
    m.Sample.SampleSessionID = "session";
    m.Sample.RegionOfInterestID = "roi";

    // One detector of each kind, a plain one, and an imaging detector under a name that is not a
    // plain XML element name.
    auto analytical = std::make_unique<AnalyticalDetector>();
    analytical->DetectorName = "Ardel";
    analytical->DetectorType = "AnalyticalDetector";
    analytical->Inserted = true;
    analytical->Enabled = false;
    analytical->MixContribution = 0.25;
    analytical->ElevationAngle = 0.31;
    analytical->AzimuthAngle = 0.785;
    analytical->CollectionAngle = 0.7;
    analytical->Dispersion = 5;
    analytical->PulseProcessTime = 1e-6;
    analytical->RealTime = 10.5;
    analytical->LiveTime = 9.75;
    analytical->InputCountRate = 12000;
    analytical->OutputCountRate = 11000;
    analytical->ShutterState = AnalyticalDetectorShutterState::Closed;
    analytical->OffsetEnergy = -480;
    analytical->ElectronicsNoise = 35.5;
    analytical->BeginEnergy = -1000;
    // The move leaves the local pointer null, so every field has to be set before this point. The
    // same holds for the other three detectors.
    m.Detectors.push_back(std::move(analytical));

    auto imaging = std::make_unique<ImagingDetector>();
    imaging->DetectorName = "Vemra";
    imaging->DetectorType = "ImagingDetector";
    imaging->ExposureMode = "Continuous";
    imaging->Gain = 2;
    imaging->Binning = {2, 4};
    imaging->ReadoutArea = {0, 0, 4096, 2048};
    // The four times halve from 0.5 to 0.0625. Each is exact in binary and different from the
    // others, so an exchanged pair cannot go unnoticed.
    imaging->ExposureTime = 0.5;
    imaging->ExposureTime2 = 0.25;
    imaging->PreExposureTime = 0.125;
    imaging->PreExposurePauseTime = 0.0625;
    imaging->Shutters = {{"Beam", "PreSpecimen"}, {"", ""}};
    imaging->DarkGainCorrectionType = ImagingDetectorDarkGainCorrectionType::DarkGain;
    imaging->ScintillatorPixelSize = Vector2<double>{1.4e-5, 1.4e-5};
    imaging->PostMagnification = 1.25;
    m.Detectors.push_back(std::move(imaging));

    auto scanning = std::make_unique<ScanningDetector>();
    scanning->DetectorName = "HAADF";
    scanning->DetectorType = "ScanningDetector";
    scanning->MixContribution = 1;
    scanning->Signal = "HAADF";
    scanning->Segments = "A+B";
    scanning->Gain = 0.5;
    scanning->Offset = -0.5;
    scanning->EnhancedGain = 0.6;
    scanning->ContrastNormalized = 0.4;
    scanning->BrightnessNormalized = 0.3;
    scanning->GridVoltage = 200;
    scanning->SuctionTubeVoltage = 300;
    scanning->FrontEndVoltage = 400;
    scanning->ConvertorElectrodeVoltage = 500;
    scanning->ScintillatorVoltage = 10000;
    scanning->CollectionAngleRange = Range<double>{0.05, 0.2};
    m.Detectors.push_back(std::move(scanning));

    auto plain = std::make_unique<Detector>();
    // XML element names cannot contain a space, so this name can only be written as text or as an
    // attribute value.
    plain->DetectorName = "Flu screen";
    // Matches none of the three specialised detector type names, as fits an object of the base
    // class.
    plain->DetectorType = "Screen.Large";
    plain->Inserted = false;
    m.Detectors.push_back(std::move(plain));

    GasInjectionSystem platinum;
    platinum.PortNumber = 2;
    platinum.PortName = "Pt dep";
    platinum.HeaterOn = true;
    platinum.GasFlowOn = false;
    platinum.NeedleState = GasInjectionSystemNeedleState::Retracting;
    platinum.NeedleTemperature = 45.5;
    platinum.Gases = {{318.0, "Pt"}, {std::nullopt, "H2O"}};
    // Only the port number is assigned, so this system shows how fields left at their defaults are
    // handled. Ports 2 and 3 also differ from the list positions 0 and 1.
    GasInjectionSystem empty;
    empty.PortNumber = 3;
    // Elements of an initializer list are copied, so both locals stay intact, unlike the detector
    // pointers moved above.
    m.GasInjectionSystems = {platinum, empty};

    // The type on the right decides what kind of value is stored, so the casts matter. The minimum
    // is written as a subtraction because 2147483648 does not fit a 32-bit int before the minus
    // sign is applied.
    m.CustomProperties[L"Int32"] = std::int32_t(-2147483647 - 1);
    m.CustomProperties[L"UInt32"] = std::uint32_t(4294967295u);
    m.CustomProperties[L"Long"] = Long32(2147483647);
    m.CustomProperties[L"ULong"] = ULong32(7);
    m.CustomProperties[L"Int64"] = std::int64_t(-9223372036854775807 - 1);
    // 2^64 - 1 has no exact double; a detour through floating point would round it up to 2^64.
    m.CustomProperties[L"UInt64"] = std::uint64_t(18446744073709551615ull);
    // Stored as a float. Widened to double it is about 0.10000000149, so the text depends on
    // whether it is formatted as float or as double.
    m.CustomProperties[L"Float"] = 0.1f;
    // NaN compares unequal to itself, so a plain equality check of this property fails even after
    // a perfect round trip.
    m.CustomProperties[L"Double nan"] = std::numeric_limits<double>::quiet_NaN();
    m.CustomProperties[L"Double inf"] = -std::numeric_limits<double>::infinity();
    m.CustomProperties[L"Gr\u00f6\u00dfe \u03bb"] = std::wstring(L"\u00c5ngstr\u00f6m");
    m.CustomProperties[L"Bool"] = true;
    return m;
}

// Compares the whole string, case included: "Focus" is known, while "focus" or a name with a
// namespace prefix is not. It does not look at the parent element, so a known name is accepted at
// any depth.
bool IsKnownElementName(const std::string& name)
{
    // Built once, on the first call, and then reused. Names shared by several sections, such as
    // Offset, Gain or MixContribution, need just one entry, so the group headings are only a
    // guide. A new element name must be added here before this function accepts it.
    static const std::set<std::string> names = {
        // Document and sections.
        "Metadata", "Core", "Instrument", "Acquisition", "Optics", "EnergyFilterSettings", "StageSettings",
        "ScanSettings", "VacuumProperties", "GasInjectionSystems", "Detectors", "BinaryResult", "Sample",
        "CustomPropertyGroup", "CustomProperties", "CustomProperty",
        // Core, Acquisition.
        "Guid", "ParentGuid", "Md5Checksum", "PrivateChecksum", "FileName", "FileDatetime", "UserID", "Comment",
        "ApplicationSoftware", "ApplicationSoftwareVersion", "ApplicationComputerName", "AcquisitionStartDatetime",
        "AcquisitionDatetime", "AcquisitionID", "BeamType", "ColumnType", "SourceType",
        // Instrument.
        "AcquisitionServer", "AcquisitionServerVersion", "ControlSoftware", "ControlSoftwareVersion",
        "Manufacturer", "InstrumentID", "InstrumentClass", "InstrumentModel", "ComputerName",
        // Optics and apertures.
        "GunLensSetting", "WehneltBias", "ExtractorVoltage", "GunShiftRaw", "GunTiltRaw", "AccelerationVoltage",
        "DecelerationVoltage", "SpotIndex", "SpotSize", "C1LensIntensity", "C2LensIntensity", "C3LensIntensity",
        "ObjectiveLensIntensity", "IntermediateLensIntensity", "DiffractionLensIntensity",
        "Projector1LensIntensity", "Projector2LensIntensity", "LorentzLensIntensity", "MiniCondenserLensIntensity",
        "EmissionCurrent", "BeamCurrent", "BeamCurrentSelected", "BeamDiameter", "BeamConvergence",
        "ScreenCurrent", "LastMeasuredScreenCurrent", "IlluminationOn", "IlluminationType",
        "IlluminationIntensityNormalized", "FullScanFieldOfView", "ScanFieldOfView", "WorkingDistance",
        "EucentricWorkingDistance", "BeamTilt", "ImageShift", "BeamShift", "SampleTiltCorrectionOn",
        "SamplePreTiltAngle", "StigmatorRaw", "GunStigmatorRaw", "CondenserStigmatorRaw", "ObjectiveStigmatorRaw",
        "DiffractionStigmatorRaw", "SphericalAberration", "Focus", "STEMFocus", "Defocus", "NominalMagnification",
        "HighMagnificationMode", "Apertures", "Aperture", "Name", "Number", "MechanismType", "Type", "Diameter",
        "Index", "PositionOffset", "OperatingMode", "TEMOperatingSubMode", "OpticalMode", "ProjectorMode",
        "EFTEMOn", "ObjectiveLensMode", "IlluminationMode", "ProbeMode", "CameraLength", "DiffractionFocus",
        "CrossOverOn", "FibL0Voltage", "FibL1Voltage", "FibL2Voltage", "FibSteering", "GunFilamentSetting",
        // Energy filter, stage, scan, vacuum, sample.
        "AccelerationVoltageOffset", "DriftTubeVoltage", "EnergyShift", "EnergySelectionSlitWidth",
        "EnergySelectionSlitInserted", "EntranceApertureDiameter", "EntranceApertureType", "StagePosition",
        "Rotation", "Tilt", "Alpha", "Beta", "HolderType", "HolderTemperature", "SampleLoader", "DwellTime",
        "ScanSize", "ScanArea", "MainsLockOn", "LineTime", "LineIntegrationCount", "LineInterlacing", "FrameTime",
        "AcquisitionTime", "ScanRotation", "SamplePressure", "VacuumMode", "ElectronSourcePressure",
        "IonSourcePressure", "ElectronColumnPressure", "IonColumnPressure", "ProjectionChamberPressure",
        "SampleGuid", "SampleID", "SampleDescription", "SampleSessionID", "RegionOfInterestID",
        // BinaryResult.
        "AcquisitionUnit", "CompositionType", "ImageSize", "DetectorIndex", "Detector", "FilterType",
        "RecursiveFilterCoefficient", "FilterFrameCount", "PixelSize", "Offset", "IntensityScale",
        "IntensityOffset", "BlackLevel", "WhiteLevel", "Gamma", "Sigma", "Encoding", "BitsPerPixel",
        "PixelValueMaximum", "PixelValueMinimum", "PixelValueMean", "PixelValueStandardDeviation", "Sharpness",
        "SharpnessAlgorithm", "DigitalContrast", "DigitalBrightness", "ReferenceTransformation", "AcquisitionArea",
        // Detectors, gas injection systems and custom properties.
        "AnalyticalDetector", "ImagingDetector", "ScanningDetector", "DetectorName", "DetectorType", "Inserted",
        "Enabled", "MixContribution", "ElevationAngle", "AzimuthAngle", "CollectionAngle", "Dispersion",
        "PulseProcessTime", "RealTime", "LiveTime", "InputCountRate", "OutputCountRate", "ShutterState",
        "OffsetEnergy", "ElectronicsNoise", "BeginEnergy", "ExposureMode", "Gain", "Binning", "ReadoutArea",
        "ExposureTime", "ExposureTime2", "PreExposureTime", "PreExposurePauseTime", "DarkGainCorrectionType",
        "ScintillatorPixelSize", "PostMagnification", "Shutters", "Shutter", "Signal", "Segments",
        "EnhancedGain", "ContrastNormalized", "BrightnessNormalized", "GridVoltage", "SuctionTubeVoltage",
        "FrontEndVoltage", "ConvertorElectrodeVoltage", "ScintillatorVoltage", "CollectionAngleRange", "Gis",
        "PortNumber", "PortName", "HeaterOn", "GasFlowOn", "NeedleState", "NeedleTemperature", "Gases", "Gas",
        "CrucibleTemperature", "GasType",
        // Parts of compound values.
        "X", "Y", "Z", "Width", "Height", "Begin", "End", "a11", "a12", "a13", "a21", "a22", "a23"};
    return names.count(name) != 0;
}

} // namespace MetadataTesting

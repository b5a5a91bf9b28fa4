#pragma once
// The column's mode enumerations and their siblings (32-bit; the same numbers as the server's).
// Scoped, since several share value names (Off, On) with the source's enumerations.

#include <cstdint>
#include <iosfwd>
#include <string>

namespace Qyr::Tem::Kelvo {

enum class ColumnOperatingMode : std::int32_t { ZIV = 0, STEM = 1 };
enum class ObjectiveMode : std::int32_t { LM = 0, HM = 1, Lorentz = 2 };
enum class ProbeMode : std::int32_t { Microprobe = 0, Nanoprobe = 1 };
enum class IlluminationMode : std::int32_t { None = 0, Parallel = 1, Probe = 2, Free = 3 };
enum class IlluminationFreeSubMode : std::int32_t { None = 0, C2Off = 1, C3Off = 2 };
enum class IlluminationProbeSubMode : std::int32_t { None = 0, NormalAngle = 1, LargeAngle = 2 };
enum class DarkFieldMode : std::int32_t { Off = 0, DcDarkFieldXY = 1, DcDarkFieldConical = 2, AcDarkFieldStatic = 3, AcDarkFieldDynamic = 4 };
enum class EftemMode : std::int32_t { Off = 0, On = 1 };
enum class HolographyMode : std::int32_t { Off = 0, On = 1 };
enum class ProjectorMode : std::int32_t { Imaging = 0, Diffraction = 1 };
enum class ZoomMode : std::int32_t { Off = 0, On = 1 };
enum class Normalization : std::int32_t { Objective = 0, Condenser = 1, Projector = 2, ObjectiveCondenser = 3,
                                          ObjectiveProjector = 4, CondenserProjector = 5, All = 6 };
// The vacuum system's states (the vacuum facade; 1 and 3 are the states in which evacuating does
// nothing, 2 the open column valves).
enum class VacuumState : std::int32_t { Unknown = 0, Off = 1, CameraAir = 2, Busy = 3, Ready = 4, Cryo = 5, ColumnAir = 6 };
enum class ColumnValvesState : std::int32_t { Unknown = 0, Closed = 1, Open = 2 };
enum class BufferCycleState : std::int32_t { Idle = 0, Starting = 1, Pumping = 2, Venting = 3, Finished = 4 };
enum class CryoCycleState : std::int32_t { Idle = 0, Starting = 1, WarmingUp = 2, Pumping = 3, CoolingDown = 4, Finished = 5 };
// An acquisition task's state (the server's numbers).
enum class TaskState : std::int32_t { Idle = 0, Active = 1, Stopping = 2 };
enum class DetectorInsertionState : std::int32_t { Unknown = 0, Inserted = 1, Retracted = 2, Moving = 3, Error = 4 };
enum class ImageFileFormat : std::int32_t { MRC = 0, TIFF = 1, DM4 = 2, MRC_STACKED = 3 };
enum class DoseFractionsDataFormat : std::int32_t { Uncorrected = 0, UncorrectedPacked = 1, Corrected = 2 };
// The X-ray detector's shutter and cooling states (the server's numbers; its README says what they
// mean), and what ends an X-ray acquisition: nothing, a real time or a live time.
enum class EdsShutterState : std::int32_t { Unknown = 0, Closed = 1, Open = 2, Moving = 3, Error = 4, NotAvailable = 5 };
enum class EdsTemperatureControlState : std::int32_t { Unknown = 0, Warm = 1, CoolingDown = 2, Operational = 3, Defrosting = 4, Error = 5 };
enum class StopCriterion : std::int32_t { None = 0, Real = 1, Live = 2 };
// An acquisition's stop criterion and its time (real or live time, as the criterion says; in the
// server's unit).
struct StopCriterionParameters {
    StopCriterion stopCriterion = StopCriterion::None;
    double stopTime = 0.0;
};

// The value's name ("ZIV", "LM", "Microprobe", "Parallel", "Off", "Imaging", "MRC", ...), "?" for
// a value without one. The enumerations whose values the system does not name are written as
// numbers where they are logged.
std::string ValueToString(ColumnOperatingMode value);
std::string ValueToString(ObjectiveMode value);
std::string ValueToString(ProbeMode value);
std::string ValueToString(IlluminationMode value);
std::string ValueToString(EftemMode value);
std::string ValueToString(HolographyMode value);
std::string ValueToString(ProjectorMode value);
std::string ValueToString(IlluminationProbeSubMode value);
std::string ValueToString(IlluminationFreeSubMode value);
std::string ValueToString(DarkFieldMode value);
std::string ValueToString(ZoomMode value);
std::string ValueToString(ImageFileFormat value);
std::string ValueToString(DoseFractionsDataFormat value);
std::string ValueToString(EdsShutterState value);
std::string ValueToString(EdsTemperatureControlState value);
std::string ValueToString(StopCriterion value);
// "{ stopCriterion=Real, stopTime=10 }" (the criterion "?" when it has no name).
std::string ValueToString(const StopCriterionParameters& value);

// Streams write the two file formats by name (the table-driven conversions name them in their
// failure texts); the other enumerations stream as numbers.
std::ostream& operator<<(std::ostream& stream, ImageFileFormat value);
std::ostream& operator<<(std::ostream& stream, DoseFractionsDataFormat value);

} // namespace Qyr::Tem::Kelvo

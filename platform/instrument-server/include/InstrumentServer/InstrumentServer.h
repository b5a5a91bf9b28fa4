#pragma once
// The simulated instrument server: installation, the state model behind every interface, and the
// test controls. Plain C++; tests, the example host and later device issues script the server
// through it.

#include <guiddef.h>
#include <winerror.h>

#include <chrono>
#include <cstdint>
#include <functional>
#include <string>
#include <thread>
#include <variant>
#include <vector>

namespace Qyr::InstrumentServer {

// ---- installation ---------------------------------------------------------------------------
// Registers the connection classes, writes "Installation Path" under
// HKEY_LOCAL_MACHINE\SOFTWARE\Qyr\Configuration, the REG_DWORD "SimulationMode" = 2 under
// HKEY_LOCAL_MACHINE\SOFTWARE\Wow6432Node\Qyr\Strongbin\configurations\Tem and the version
// record "Exe/rask.dll" below the folder (UTF-8 path). Installing again moves the installation.
void Install(const std::string& folder);
// Removes them all: afterwards creating a connection fails with REGDB_E_CLASSNOTREG.
void Uninstall();
bool IsInstalled();
// Test controls of the simulation switch: another number, a REG_SZ value instead, or none.
void SetSimulationMode(std::uint32_t mode);
void SetSimulationModeText(const std::wstring& text);
void RemoveSimulationMode();

// ---- state model ----------------------------------------------------------------------------
// One value per named setting. Flags are VARIANT_BOOL numbers (-1 true, 0 false) and are stored
// raw, so a test can store any number (1, 2, ...) and the server hands it out unchanged; so are
// enumeration codes.
using Value = std::variant<std::int32_t, double, std::wstring, std::vector<double>>;

// Names of the settings (later issues add theirs):
//   Configuration.ProductFamily, .LensType, .CondenserLensSystem, .FieldEmissionSourceType (codes),
//   Configuration.ProductId, .ProductName, .ProductVersion, .BuildNumber, .InstrumentSerial (texts),
//   Configuration.LorentzMode, .PneumaticBeamStop, .ImagingFilter, .Monochromator, .PhasePlate,
//   Configuration.ImageCorrector, .ProbeCorrector (flags),
//   Units.Scan, Units.EnergyFilter, Units.Autoloader (flags: the optional unit is present),
//   Source.Type, Source.Emitter, Source.HighTensionState (codes), Source.HighTension (volts),
//   Source.HighTensionFixedValues (volts), Column.Blanked (flag), Column.ScanRotation,
//   Column.ZoomModeAvailable (flag), Optics.ObjectiveLens.LensType (code),
//   Optics.ObjectiveLens.LensTypeReported (flag: the lens properties answer their current revision),
//   Optics.ObjectiveLens.Cs, .Cc (metres at 200 kV); the optical column's Optics.*, Lenses.*,
//   ColumnMode.* (see the README).
//   EnergyFilter.* (the energy filter's state, lists, slit, calibrations, services and spectrum;
//   see the README).
//   Source.HighTensionRampRate (V/s), Source.HighTensionRampStepSeconds, Source.Conditioning (flag),
//   Thermionic.FilamentPower, .FilamentControlState (code), .EmissionThresholdPower,
//   .SaturationPower, .SaturationCurrent (see the README's emission model).
Value Get(const std::string& name);
std::int32_t GetInt(const std::string& name);
double GetDouble(const std::string& name);
std::wstring GetText(const std::string& name);
// Sets a setting now; objects reporting it fire their events from the server's event thread.
void Set(const std::string& name, const Value& value);
// Sets it after `delay` of the clock (platform/clock), from a server thread.
void SetAfter(const std::string& name, const Value& value, std::chrono::nanoseconds delay);

// ---- energy filter ----------------------------------------------------------------------------
// The fraction of the beam the energy filter passes to the cameras behind it: in imaging mode the
// part of the spectrum of losses inside the slit window (all of it with the slit retracted), times
// the selected entrance aperture's area relative to the widest one's. Settings "EnergyFilter.*"
// (see the README).
double EnergyFilterTransmission();
// The energy loss (eV) the filter's state puts at slit position x (eV from the slit's centre line).
double EnergyFilterLossAtSlitPosition(double x);
// The slit position (eV from the centre line) of the edge of slit element 0's blade (the window's
// lower edge for a positive prism calibration, its upper edge for a negative one) or of element
// 1's blade (the opposite edge).
double EnergyFilterSlitEdge(std::int32_t element);

// ---- server versions ------------------------------------------------------------------------
// One row per version: the "rask.dll" version written at installation and the interfaces the
// version lacks. Later issues add the interfaces of their devices to the rows.
enum class ServerVersion { V6x, V7_0, V7_3, V7_4, V7_5, V7_6, V7_7, V7_8, V7_9, V8_0 };
struct VersionRow {
    ServerVersion version;
    const char* name;
    std::uint16_t major, minor, build, revision;
    std::vector<IID> missing;   // interfaces no object of this version answers
};
const std::vector<VersionRow>& VersionTable();
// Sets the version (rewrites "rask.dll" when installed). The default is 7.9.
void SetServerVersion(ServerVersion version);
ServerVersion GetServerVersion();

// ---- test controls ----------------------------------------------------------------------------
// Objects are named by kind: "Instrument4Connection", "AcquisitionConnection", "Instrument",
// "Column", "ColumnControl", "Source", "ComercialInfo", "AcquisitionObjects", "Calibrations",
// "Detectors", "Scan", "EnergyFilter", "CmosProtector", "Autoloader", "Vacuum", "Monochromator",
// "Optics", "LensCollection", "Lens", "ObjectiveLens" (lens 5), "ObjectiveLensProperties",
// "C2LensAlignments", "AberrationFreeImageBeamShift", "StemFocus", "ZivFocus", "ColumnMode", "Normalization";
// the energy-filter services' "EnergyFilterHighTension(List)", "EnergyFilterSupportedSettings(List)",
// "EnergyFilterMultipole(List)", "EnergyFilterVirtualMultipole(List)", "EnergyFilterCoarsePrismAlignment",
// "EnergyFilterNormalization", "EnergyFilterQyrSlit", "GatanLensList", "GatanLens";
// Velloran's "RasterScan", "EelsRaster", "PatternSpot", "SpotFactory", "LineSettings".
// A method is named by kind, interface and position (1 = first after IUnknown's three).
struct Method {
    std::string kind;
    IID iid;
    int position;
};

// Restores every setting, the version (7.9) and every control below; keeps the installation.
void Reset();

// The object kind no longer answers the interface.
void DropInterface(const std::string& kind, const IID& iid);
// Objects of `kind` answer `iid` to the next `answered` queries, then no longer (until Reset).
void DropInterfaceAfter(const std::string& kind, const IID& iid, int answered);
// The getter succeeds and hands out a null object.
void HandOutNull(const Method& method);
// The method fails with `hr` and sets error information (the object answers ISupportErrorInfo).
void FailMethod(const Method& method, HRESULT hr, const std::wstring& description = L"",
                const std::wstring& source = L"", bool once = true);
// The method succeeds with `code` (S_FALSE, or any other non-negative code) instead of S_OK, every
// time until Reset. Methods that pass the code on: the Velloran objects (later devices add theirs).
void SucceedWith(const Method& method, HRESULT code);
// The method waits `delay` of the clock before it runs.
void DelayMethod(const Method& method, std::chrono::nanoseconds delay);
// Calls of the method block until ReleaseMethod; HeldCount tells how many are waiting.
void HoldMethod(const Method& method);
void ReleaseMethod(const Method& method);
int HeldCount(const Method& method);
// The fixed high-tension array's form: element type (VT_R8, VT_R4, VT_I4, VT_I2, VT_BSTR),
// dimensions (1 or 2; a second dimension of 2 repeats the values) and lower bound.
void SetFixedValuesArrayForm(std::uint16_t vartype, int dimensions, std::int32_t lowerBound);

// Fires an event of the column control objects' IColumn2Events from the event thread, with chosen
// arguments (position 1-5; the ones the event does not take are ignored).
void FireColumnEvent(int position, std::int64_t first = 0, std::int64_t second = 0, double real = 0);
// Fires a dispatch event on the thermionic service's connection point from the event thread:
// any identifier, the arguments in DISPPARAMS order (last parameter first; VT_I4, VT_R8, VT_BSTR or
// a VT_R8 array by the value's type), the first `namedIds.size()` of them named by those ids.
void FireThermionicEvent(std::int32_t dispid, const std::vector<Value>& arguments, const std::vector<std::int32_t>& namedIds = {});
// Fires an event of the monochromator outputs' IMonochromatorOutputsEvents from the event thread
// (position 1 coil current, 2 main deflection, 3 deflection Y, 4 stigmator X, 5 stigmator Y).
void FireMonochromatorOutputEvent(int position, double value);
// The connection points of the event interface refuse Unadvise (E_FAIL) and go on calling the
// sink, until Reset.
void FailUnadvise(const IID& events);
// Fires an event of the sample managers' ISampleManagerEvents from the event thread with chosen
// raw arguments, out-of-range ones included (position 1-9 in the interface's order; `first` is the
// first argument, `second` the second: the flag of 1 and 2, the HRESULT of 9).
void FireSampleManagerEvent(int position, std::int64_t first, std::int64_t second = 0);
// Waits until the event thread has delivered everything posted so far.
void DrainEvents();

// ---- column devices (ColumnDeviceObjects.cpp, ApertureObjects.cpp) ---------------------------
// How often the method was entered since the last Reset (every call, recording or not).
int CallCount(const Method& method);
// Fires an event of aperture mechanism `mechanism`'s IApertureMechanismEvents from the event
// thread (position 1 StateChanged with `value`, 2 SelectedApertureChanged, 3 RestrictionsChanged
// with `value`, 4 DataUpdated).
void FireApertureMechanismEvent(int mechanism, int position, std::int32_t value = 0);
// The kind's connection-point container answers FindConnectionPoint with success and no
// connection point, until Reset.
void AnswerWithoutConnectionPoint(const std::string& kind);

// Calls: every call of a server method and of AddRef/Release/QueryInterface (interface IUnknown,
// positions 0, 1, 2) while recording is on, with the caller's apartment (APTTYPE, -1 for none).
struct Call {
    std::string kind;
    IID iid;
    int position;
    int apartment;
    std::thread::id thread;
};
void StartRecording();
std::vector<Call> StopRecording();
// Live server objects and their reference counts.
struct LiveObject {
    std::string kind;
    std::uint32_t references;
};
std::vector<LiveObject> LiveObjects();
// Advised event sinks of all live objects.
int AdvisedSinkCount();

} // namespace Qyr::InstrumentServer

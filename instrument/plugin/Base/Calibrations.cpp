// The instrument's calibrations.
#include "Base/Calibrations.h"
#include "Base/CalibrationContext.h"
#include "Base/CalibrationStore.h"
#include "Core/CallPattern.h"
#include "Core/FacadeLog.h"
#include "Kelvo/ColumnMode.h"
#include "Kelvo/Optics.h"

#include <Keelson/Logging.h>
#include <QyrClock/Clock.h>
#include <RaskCameraLib/RaskCameraLib.h>

#include <sstream>

namespace Qyr::Tem::Kelvo::Base {

namespace CalibrationsDetail {

namespace Store = CalibrationStore;
using PositionFactors = Rask4::Com::RaskCameraLib::ICalibrations;

// Implements the instrument's calibrations on three stores: the calibration server for contexts,
// the object behind m_server for position factors, and the registry for the other values. The
// constructor creates the calibration server, waits until it reports a connection and then
// refreshes it. Later operations, GetCurrentMicroscopeSettings excepted, run as a lambda inside
// RunFacade or RunTraced under a name built by these macros. Registry reads and stores compute the
// full path, take its lock and then open the key; a store first creates a missing key. A
// camera-to-camera result is written to registry and server but read back from the registry alone.
#define QYR_CALIBRATIONS_NAME(operation) L"Qyr::Tem::Kelvo::Base::Calibrations::" #operation
// The narrow twin of the macro above, for the parameter log; both stringize their argument, so
// even ~Calibrations can be passed.
#define QYR_CALIBRATIONS_TEXT(operation) "Qyr::Tem::Kelvo::Base::Calibrations::" #operation

// Keeps the low byte of each character, so the result can differ from the name: U+0141 becomes "A"
// (0x41). It serves log and message texts; key names go through CameraKeyName, which refuses such
// a character.
std::string Narrow(const std::wstring& text)
{
    std::string narrow;
    for (const wchar_t c : text)
        narrow += static_cast<char>(static_cast<unsigned char>(c & 0xFF));
    return narrow;
}

std::string Quoted(const std::wstring& text) { return "\"" + Narrow(text) + "\""; }

// Uses a fresh stream, so the record is formatted with default settings whatever other streams are
// set to.
std::string ResultText(const CameraToCameraCalibration& result)
{
    std::ostringstream text;
    text << result;
    return text.str();
}

void LogSettings(const char* function, const MicroscopeSettings& settings)
{
    LogFuncParams(function, "settings", {ValueToString(settings)});
}

// A vector value pair "x", "y" of a key: written with `write`, read strictly.
template <typename Write>
void SetVector(const std::string& relative, const Types::Vector2<double>& value, Write write)
{
    // The lock is keyed by the full path, so SetVector and GetVector exclude each other when given
    // the same relative path.
    const std::string path = Store::FullPath(relative);
    auto lock = Store::LockKey(path);
    // The test and the creation both run under the lock, so two stores of this path in the process
    // cannot interleave between them.
    if (!Store::KeyExists(path))
        Store::CreateKey(path);
    const RegistryKey key = Store::OpenKey(path, Store::FullAccess);
    // The number form is the caller's choice through `write`; x and y are two separate registry
    // writes, and the lock makes them appear as one to GetVector.
    write(RegistryValue(key, "x"), value.x);
    write(RegistryValue(key, "y"), value.y);
}

Types::Vector2<double> GetVector(const std::string& relative)
{
    // Unlike SetVector, this does not create the key, so a read leaves no empty key behind.
    const std::string path = Store::FullPath(relative);
    auto lock = Store::LockKey(path);
    const RegistryKey key = Store::OpenKey(path, Store::FullAccess);
    // Braced initialisation evaluates from left to right, so x is read before y. Both reads finish
    // before the lock is released.
    return {RegistryValue(key, "x").ReadDoubleStrict(), RegistryValue(key, "y").ReadDoubleStrict()};
}

void WriteCalibrationText(const RegistryValue& value, double number) { value.WriteString(FormatCalibrationDouble(number)); }
void WriteFixedText(const RegistryValue& value, double number) { value.WriteFixed(number); }

} // namespace CalibrationsDetail

namespace Cs = CalibrationsDetail;

// The server connection is made inside the constructor, so creating this object can block for the
// whole wait in WaitForTabulorConnection. If that fails the constructor throws, and the destructor
// body does not run for the unfinished object.
Calibrations::Calibrations(IUnknown* server, IInstrument* instrument) : m_server(server), m_instrument(instrument)
{
    const wchar_t* name = QYR_CALIBRATIONS_NAME(Calibrations);
    try {
        ScopedLog log(name);
        LogFuncParams(QYR_CALIBRATIONS_TEXT(Calibrations), "", {});
        ConnectToTabulor();
    } catch (...) {
        HandleException(name, true);
        throw;   // not reached
    }
}

Calibrations::~Calibrations()
{
    // A destructor is noexcept by default, so an exception that left it would terminate the
    // process; hence the catch-all around both releases. The handler gets false here, while the
    // constructor passes true and expects it to throw.
    try {
        m_calibrationServer.ReleaseOnApartment();
        m_server.ReleaseOnApartment();
    } catch (...) {
        HandleException(QYR_CALIBRATIONS_NAME(~Calibrations), false);
    }
}

void Calibrations::ConnectToTabulor()
{
    m_calibrationServer.CoCreateInstance(Tabulor::CLSID_CalibrationServer, nullptr, 23);
    // The refresh below comes after the wait, so it is not sent while the server still reports
    // that it is not connected. A timeout throws here and skips it.
    WaitForTabulorConnection();
    Logging::Write(Logging::Info, static_cast<Logging::Category>(0x2000), L"Tem_Kelvo", L"Force Tabulor to refresh the calibrations.");
    // The call is handed to the server's apartment, as is the connection query.
    m_calibrationServer.Apartment()->Invoke([this] {
        m_calibrationServer->Refresh();
    });
}

void Calibrations::WaitForTabulorConnection()
{
    Logging::Write(Logging::Info, static_cast<Logging::Category>(0x2000), L"Tem_Kelvo", L"Waiting for Tabulor to connect to ZIV server.");
    // Asks once, on the server's apartment. A failed HRESULT goes to HResultCheck and is not taken
    // as "not connected".
    auto connected = [this] {
        return m_calibrationServer.Apartment()->Invoke([this] {
            VARIANT_BOOL state = VARIANT_FALSE;
            HResultCheck{m_calibrationServer->get_IsConnected(&state)};
            // Comparing with VARIANT_FALSE accepts any non-zero value; VARIANT_TRUE is -1, not 1.
            return state != VARIANT_FALSE;
        });
    };
    // The first query comes before any sleep, so a server that is already connected costs no
    // delay. With m_connectionAttempts at 3 there are up to four queries and three sleeps; with 0
    // there is one query.
    bool isConnected = connected();
    for (int retry = 0; !isConnected && retry < m_connectionAttempts; ++retry) {
        Clock::SleepFor(m_connectionInterval);
        isConnected = connected();
    }
    if (!isConnected)
        throw CalibrationNotAvailableException("Tabulor.exe could not connect to ZIV Server.");
}

void Calibrations::Reload()
{
    RunFacade(QYR_CALIBRATIONS_NAME(Reload), [this] {
        // Without a server pointer the call ends as E_FAIL before the pointer is used.
        if (!m_calibrationServer)
            throw ATL::CAtlException(E_FAIL);
        m_calibrationServer->Refresh();   // a failure is _com_error with the server's error information
        HResultCheck{S_OK};
    });
}

// ---- contexts -------------------------------------------------------------------------------

MicroscopeSettings Calibrations::GetCurrentMicroscopeSettings(IInstrument& instrument, const std::wstring& cameraName)
{
    // Collects the snapshot through a series of separate instrument calls, so it describes one
    // state if the modes do not change meanwhile. The camera name is copied from the argument and
    // not checked against the instrument.
    MicroscopeSettings settings;
    settings.CameraName = cameraName;
    IColumn& column = instrument.GetColumn();
    settings.HighVoltage = column.GetSource().GetHighVoltage();
    const auto mode = column.GetMode();
    settings.ColumnOperatingMode = mode->GetColumnOperatingMode();
    settings.ProbeMode = mode->GetProbeMode();
    settings.ObjectiveMode = mode->GetObjectiveMode();
    settings.EftemMode = mode->GetEftemMode();
    settings.ProjectorMode = mode->GetProjectorMode();
    settings.IlluminationMode = mode->GetIlluminationMode();
    settings.HolographyMode = mode->GetHolographyMode();
    IOptics& optics = column.GetOptics();
    // One of the two is read, chosen by the projector mode taken above; the other keeps the
    // initial value it has in MicroscopeSettings. Code that uses the snapshot has to look at
    // ProjectorMode before it picks one.
    if (settings.ProjectorMode == ProjectorMode::Diffraction)
        settings.CameraLength = optics.GetCameraLength();
    else
        settings.Magnification = optics.GetMagnification();
    return settings;
}

std::shared_ptr<ICalibrationContext> Calibrations::CreateContext(const MicroscopeSettings& settings)
{
    // The explicit return type is needed for the conversion to the interface pointer; the lambda
    // would otherwise return a shared_ptr to CalibrationContext.
    return RunTraced(QYR_CALIBRATIONS_NAME(CreateContext), [&]() -> std::shared_ptr<ICalibrationContext> {
        Cs::LogSettings(QYR_CALIBRATIONS_TEXT(CreateContext), settings);
        // The context gets the settings as passed in; nothing here compares them with the
        // instrument's present state.
        return std::make_shared<CalibrationContext>(m_calibrationServer.Get(), settings, m_instrument);
    });
}

std::shared_ptr<ICalibrationContext> Calibrations::CreateCurrentContext(const std::wstring& cameraName)
{
    return RunTraced(QYR_CALIBRATIONS_NAME(CreateCurrentContext), [&]() -> std::shared_ptr<ICalibrationContext> {
        LogFuncParams(QYR_CALIBRATIONS_TEXT(CreateCurrentContext), "cameraName", {Cs::Quoted(cameraName)});
        // The snapshot is taken once, before the context is built. m_instrument is dereferenced
        // here, so this call needs a non-null instrument, whereas CreateContext just passes the
        // pointer on.
        const MicroscopeSettings settings = static_cast<ICalibrations*>(this)->GetCurrentMicroscopeSettings(*m_instrument, cameraName);
        return std::make_shared<CalibrationContext>(m_calibrationServer.Get(), settings, m_instrument);
    });
}

// ---- position factors -----------------------------------------------------------------------

bool Calibrations::GetCameraPositionFactor(const std::wstring& cameraName, double& positionFactor)
{
    return RunFacade(QYR_CALIBRATIONS_NAME(GetCameraPositionFactor), [&] {
        // Logs the value positionFactor has on entry, before the server can write to it; the
        // result is not part of this line.
        LogFuncParams(BodyName(QYR_CALIBRATIONS_TEXT(GetCameraPositionFactor)).c_str(), "cameraName, positionFactor",
                      {Cs::Quoted(cameraName), ValueToString(positionFactor)});
        auto factors = RequireAs<Cs::PositionFactors>(m_server.Get());
        // The length is passed explicitly, so the BSTR takes the name's full size and does not
        // depend on a terminator.
        ATL::CComBSTR name(static_cast<int>(cameraName.size()), cameraName.c_str());
        VARIANT_BOOL available = VARIANT_FALSE;
        HResultCheck{factors->GetPositionFactor(name, &available, &positionFactor)};
        // The server reports a missing factor through this flag and not as an error, so callers
        // have to test the result before they use positionFactor.
        return available != VARIANT_FALSE;
    });
}

bool Calibrations::IsCameraPositionFactorAvailable(const std::wstring& cameraName)
{
    return RunFacade(QYR_CALIBRATIONS_NAME(IsCameraPositionFactorAvailable), [&] {
        LogFuncParams(BodyName(QYR_CALIBRATIONS_TEXT(IsCameraPositionFactorAvailable)).c_str(), "cameraName", {Cs::Quoted(cameraName)});
        double factor = 0;
        // There is no separate query for availability: the factor is fetched and dropped. The
        // nested call logs its own parameters as well.
        return GetCameraPositionFactor(cameraName, factor);
    });
}

double Calibrations::GetCameraPositionFactor(const std::wstring& cameraName)
{
    return RunFacade(QYR_CALIBRATIONS_NAME(GetCameraPositionFactor), [&] {
        LogFuncParams(BodyName(QYR_CALIBRATIONS_TEXT(GetCameraPositionFactor)).c_str(), "cameraName", {Cs::Quoted(cameraName)});
        double factor = 0.0;
        // Turns the false of the two-argument overload into an exception, so the 0.0 above cannot
        // be returned as a factor that nobody stored.
        if (!GetCameraPositionFactor(cameraName, factor))
            throw CalibrationNotAvailableException("No position factor information available for: " + Cs::Narrow(cameraName));
        return factor;
    });
}

void Calibrations::SetCameraPositionFactor(const std::wstring& cameraName, double positionFactor)
{
    RunFacade(QYR_CALIBRATIONS_NAME(SetCameraPositionFactor), [&] {
        LogFuncParams(BodyName(QYR_CALIBRATIONS_TEXT(SetCameraPositionFactor)).c_str(), "cameraName, positionFactor",
                      {Cs::Quoted(cameraName), ValueToString(positionFactor)});
        auto factors = RequireAs<Cs::PositionFactors>(m_server.Get());
        ATL::CComBSTR name(static_cast<int>(cameraName.size()), cameraName.c_str());
        // The factor is passed on as given; no range check happens on this path.
        HResultCheck{factors->SetPositionFactor(name, positionFactor)};
    });
}

void Calibrations::RemoveAllCameraPositionFactors()
{
    RunFacade(QYR_CALIBRATIONS_NAME(RemoveAllCameraPositionFactors), [&] {
        auto factors = RequireAs<Cs::PositionFactors>(m_server.Get());
        // Clears the server's factors without touching the registry, so
        // GetCameraToCameraCalibration still returns the position factor stored there.
        HResultCheck{factors->RemoveAllPositionFactors()};
    });
}

// ---- camera-to-camera calibration -----------------------------------------------------------

std::string Calibrations::GetCameraToCameraCalibrationRegistryKeyPath(const std::wstring& cameraName)
{
    return RunTraced(QYR_CALIBRATIONS_NAME(GetCameraToCameraCalibrationRegistryKeyPath), [&] {
        LogFuncParams(QYR_CALIBRATIONS_TEXT(GetCameraToCameraCalibrationRegistryKeyPath), "cameraName", {Cs::Quoted(cameraName)});
        // CameraKeyName throws for a name that cannot be a key, so no path is built from it. The
        // camera's key sits directly below the root.
        return CalibrationStore::FullPath(CalibrationStore::CameraKeyName(cameraName));
    });
}

bool Calibrations::IsRegistryKeyAvailable(const std::string& key)
{
    return RunTraced(QYR_CALIBRATIONS_NAME(IsRegistryKeyAvailable), [&] {
        LogFuncParams(QYR_CALIBRATIONS_TEXT(IsRegistryKeyAvailable), "key", {"\"" + key + "\""});
        // Expects a full path as FullPath builds it; the root is not added here. It takes no path
        // lock, which lets StoreResultInRegistry call it while holding one.
        return CalibrationStore::KeyExists(key);
    });
}

void Calibrations::StoreResultInRegistry(const std::wstring& cameraName, const CameraToCameraCalibration& result)
{
    namespace Store = CalibrationStore;
    RunTraced(QYR_CALIBRATIONS_NAME(StoreResultInRegistry), [&] {
        LogFuncParams(QYR_CALIBRATIONS_TEXT(StoreResultInRegistry), "result", {Cs::ResultText(result)});
        // An inconsistent record is refused before the path is built, so it leaves the existing
        // key unchanged.
        Store::CheckConsistency(result.IsCalibrated, result.Source);
        const std::string path = GetCameraToCameraCalibrationRegistryKeyPath(cameraName);
        const std::string source = EnumToString(result.Source);   // an unknown source fails before anything is written
        // One clock reading serves both "Date" and "Timestamp", and it is taken before the lock,
        // so waiting for the lock does not shift the recorded time.
        const auto times = Store::TimesNow();
        auto lock = Store::LockKey(path);
        // Runs under the lock, so a second store of the same camera in this process sees the key
        // either missing or already created by the first.
        if (!IsRegistryKeyAvailable(path))
            Store::CreateKey(path);
        const RegistryKey key = Store::OpenKey(path, Store::FullAccess);
        RegistryValue(key, "Source").WriteString(source);
        RegistryValue(key, "Reference camera").WriteString(result.ReferenceCameraName);
        // PositionFactor is kept under the value name "Magnification";
        // GetCameraToCameraCalibration reads the same name, so the two have to change together.
        RegistryValue(key, "Magnification").WriteDouble(result.PositionFactor);
        RegistryValue(key, "Rotation").WriteDouble(result.Rotation);
        RegistryValue(key, "Center.x").WriteDouble(result.CenterShift.x);
        RegistryValue(key, "Center.y").WriteDouble(result.CenterShift.y);
        RegistryValue(key, "Calibrated").WriteBool(result.IsCalibrated);
        RegistryValue(key, "Algorithm version").WriteInt(result.AlgorithmVersion);
        RegistryValue(key, "Date").WriteString(times.date);
        RegistryValue(key, "Timestamp").WriteString(times.timestamp);
    });
}

void Calibrations::StoreResultInDatabase(const std::wstring& cameraName, const CameraToCameraCalibration& result)
{
    RunTraced(QYR_CALIBRATIONS_NAME(StoreResultInDatabase), [&] {
        LogFuncParams(QYR_CALIBRATIONS_TEXT(StoreResultInDatabase), "result", {Cs::ResultText(result)});
        // The server receives the position factor alone; rotation, centre shift, source and
        // version exist just in the registry record.
        static_cast<ICalibrations*>(this)->SetCameraPositionFactor(cameraName, result.PositionFactor);
    });
}

void Calibrations::SetCameraToCameraCalibration(const CameraToCameraCalibration& result, const std::wstring& cameraName)
{
    RunTraced(QYR_CALIBRATIONS_NAME(SetCameraToCameraCalibration), [&] {
        LogFuncParams(QYR_CALIBRATIONS_TEXT(SetCameraToCameraCalibration), "result", {Cs::ResultText(result)});
        // The order matters: the consistency and camera name checks sit in the registry step, so a
        // refused record does not reach the server. If the server step fails, the registry already
        // holds the new record.
        StoreResultInRegistry(cameraName, result);
        StoreResultInDatabase(cameraName, result);
    });
}

CameraToCameraCalibration Calibrations::GetCameraToCameraCalibration(const std::wstring& cameraName)
{
    namespace Store = CalibrationStore;
    return RunTraced(QYR_CALIBRATIONS_NAME(GetCameraToCameraCalibration), [&] {
        LogFuncParams(QYR_CALIBRATIONS_TEXT(GetCameraToCameraCalibration), "cameraName", {Cs::Quoted(cameraName)});
        CameraToCameraCalibration result;
        const std::string path = GetCameraToCameraCalibrationRegistryKeyPath(cameraName);
        auto logger = Logging::Logger::GetInstance();
        logger->WriteInfo(std::wstring(L"Calibrations"), "Registry key path : " + path);
        // Taken after the path is known and held to the end of the lambda, so the fields come from
        // one store and not from two overlapping ones.
        auto lock = Store::LockKey(path);
        const RegistryKey key = Store::OpenKey(path, Store::FullAccess);
        // These five values are outside the try block below, so an exception from one of them
        // leaves the function and no partial record is returned.
        result.PositionFactor = RegistryValue(key, "Magnification").ReadDouble();
        result.Rotation = RegistryValue(key, "Rotation").ReadDouble();
        result.CenterShift.x = RegistryValue(key, "Center.x").ReadDouble();
        result.CenterShift.y = RegistryValue(key, "Center.y").ReadDouble();
        result.IsCalibrated = RegistryValue(key, "Calibrated").ReadBool();
        // A std::runtime_error here costs a warning, not the result. The fields are read in order,
        // so a failure at "Algorithm version" keeps the name and source already read, while a
        // failure at "Reference camera" leaves all three at their defaults: empty, External and 0.
        // A calibrated record can thus come back with External, a pair that CheckConsistency
        // refuses if it is stored again.
        try {
            result.ReferenceCameraName = ReadRegistryString(RegistryValue(key, "Reference camera"));
            result.Source = CalibrationSourceFromString(ReadRegistryString(RegistryValue(key, "Source")));
            result.AlgorithmVersion = RegistryValue(key, "Algorithm version").ReadInt();
        } catch (const std::runtime_error& error) {
            logger->WriteWarning(std::wstring(L"Calibrations"),
                                 std::string("New camera to camera fields not available in registry. Setting default values for these "
                                             "fields: ") + error.what());
        }
        return result;
    });
}

bool Calibrations::IsCameraToCameraCalibrationAvailable(const std::wstring& cameraName)
{
    return RunTraced(QYR_CALIBRATIONS_NAME(IsCameraToCameraCalibrationAvailable), [&] {
        LogFuncParams(QYR_CALIBRATIONS_TEXT(IsCameraToCameraCalibrationAvailable), "", {});
        // Tests for the key and not for its "Calibrated" value, so a record stored as uncalibrated
        // counts as available. A name that CameraKeyName refuses gives an exception, not false.
        return IsRegistryKeyAvailable(GetCameraToCameraCalibrationRegistryKeyPath(cameraName));
    });
}

// ---- registry-backed values -----------------------------------------------------------------

void Calibrations::SetEnergyFilterEntrancePosition(const Types::Vector2<double>& position)
{
    // Uses WriteFixedText, unlike the objective aperture values, which use the calibration text
    // form. The getter has to name the same relative path, since path and lock both derive from
    // it.
    RunTraced(QYR_CALIBRATIONS_NAME(SetEnergyFilterEntrancePosition), [&] { Cs::SetVector("EF-EntrancePosition", position, &Cs::WriteFixedText); });
}

Types::Vector2<double> Calibrations::GetEnergyFilterEntrancePosition()
{
    return RunTraced(QYR_CALIBRATIONS_NAME(GetEnergyFilterEntrancePosition), [&] { return Cs::GetVector("EF-EntrancePosition"); });
}

void Calibrations::SetObjectiveApertureCalibrationValuesTem(const Types::Vector2<double>& values)
{
    // The ZIV and EFTEM values are subkeys of ObjectiveAperture, each with its own x, y and lock,
    // so a store of one does not wait for the other.
    RunTraced(QYR_CALIBRATIONS_NAME(SetObjectiveApertureCalibrationValuesTem),
               [&] { Cs::SetVector("ObjectiveAperture\\ZIV", values, &Cs::WriteCalibrationText); });
}

Types::Vector2<double> Calibrations::GetObjectiveApertureCalibrationValuesTem()
{
    return RunTraced(QYR_CALIBRATIONS_NAME(GetObjectiveApertureCalibrationValuesTem), [&] { return Cs::GetVector("ObjectiveAperture\\ZIV"); });
}

void Calibrations::SetObjectiveApertureCalibrationValuesEftem(const Types::Vector2<double>& values)
{
    RunTraced(QYR_CALIBRATIONS_NAME(SetObjectiveApertureCalibrationValuesEftem),
               [&] { Cs::SetVector("ObjectiveAperture\\EFTEM", values, &Cs::WriteCalibrationText); });
}

Types::Vector2<double> Calibrations::GetObjectiveApertureCalibrationValuesEftem()
{
    return RunTraced(QYR_CALIBRATIONS_NAME(GetObjectiveApertureCalibrationValuesEftem),
                      [&] { return Cs::GetVector("ObjectiveAperture\\EFTEM"); });
}

void Calibrations::SetObjectiveApertureRotationMatrix(const Types::Matrix2x2& matrix)
{
    namespace Store = CalibrationStore;
    RunTraced(QYR_CALIBRATIONS_NAME(SetObjectiveApertureRotationMatrix), [&] {
        // The matrix lies in the parent key itself, beside the ZIV and EFTEM subkeys, and is
        // guarded by the parent path's own lock.
        const std::string path = Store::FullPath("ObjectiveAperture");
        auto lock = Store::LockKey(path);
        if (!Store::KeyExists(path))
            Store::CreateKey(path);
        const RegistryKey key = Store::OpenKey(path, Store::FullAccess);
        // The value names are plain "xx" to "yy". WriteMatrix2x2ToRegistry would put a dot before
        // the suffix, and the getter below would not find its names.
        Cs::WriteCalibrationText(RegistryValue(key, "xx"), matrix.xx);
        Cs::WriteCalibrationText(RegistryValue(key, "xy"), matrix.xy);
        Cs::WriteCalibrationText(RegistryValue(key, "yx"), matrix.yx);
        Cs::WriteCalibrationText(RegistryValue(key, "yy"), matrix.yy);
    });
}

Types::Matrix2x2 Calibrations::GetObjectiveApertureRotationMatrix()
{
    namespace Store = CalibrationStore;
    return RunTraced(QYR_CALIBRATIONS_NAME(GetObjectiveApertureRotationMatrix), [&] {
        const std::string path = Store::FullPath("ObjectiveAperture");
        auto lock = Store::LockKey(path);
        // Opens without creating, so reading a matrix that was not stored does not leave an empty
        // key.
        const RegistryKey key = Store::OpenKey(path, Store::FullAccess);
        Types::Matrix2x2 matrix;
        matrix.xx = RegistryValue(key, "xx").ReadDoubleStrict();
        matrix.xy = RegistryValue(key, "xy").ReadDoubleStrict();
        matrix.yx = RegistryValue(key, "yx").ReadDoubleStrict();
        matrix.yy = RegistryValue(key, "yy").ReadDoubleStrict();
        return matrix;
    });
}

// ---- STEM intensity -------------------------------------------------------------------------

std::string Calibrations::GetStemIntensityForFocusedDiffractionSpotKeyPath(const MicroscopeSettings& settings)
{
    return RunTraced(QYR_CALIBRATIONS_NAME(GetStemIntensityForFocusedDiffractionSpotKeyPath), [&] {
        Cs::LogSettings(QYR_CALIBRATIONS_TEXT(GetStemIntensityForFocusedDiffractionSpotKeyPath), settings);
        const auto relative = CalibrationStore::StemIntensityPath(settings);
        // The conversion from "no path" to an exception happens here; callers that want another
        // outcome test StemIntensityPath first.
        if (!relative)
            throw CalibrationNotAvailableException(CalibrationStore::HighVoltageOutOfRangeText(settings.HighVoltage));
        const std::string path = CalibrationStore::FullPath(*relative);
        Logging::Logger::GetInstance()->WriteInfo(std::wstring(L"Calibrations"), "Stem Intensity registry key path : " + path);
        return path;
    });
}

bool Calibrations::IsStemIntensityForFocusedDiffractionSpotAvailable(const MicroscopeSettings& settings)
{
    return RunTraced(QYR_CALIBRATIONS_NAME(IsStemIntensityForFocusedDiffractionSpotAvailable), [&] {
        // Tested up front because the path function throws for such a high tension, and an
        // availability question should get false.
        if (!CalibrationStore::StemIntensityPath(settings))
            return false;
        return IsRegistryKeyAvailable(GetStemIntensityForFocusedDiffractionSpotKeyPath(settings));
    });
}

double Calibrations::GetStemIntensityForFocusedDiffractionSpot(const MicroscopeSettings& settings)
{
    namespace Store = CalibrationStore;
    return RunTraced(QYR_CALIBRATIONS_NAME(GetStemIntensityForFocusedDiffractionSpot), [&] {
        // Refused before any path is built; the refusal is logged as an error as well as thrown.
        if (settings.ColumnOperatingMode == ColumnOperatingMode::ZIV) {
            const std::string message = "No Stem intensity available in ZIV mode.";
            Logging::Logger::GetInstance()->WriteError(std::wstring(L"Calibrations"), message);
            throw CalibrationNotAvailableException(message);
        }
        // Without this test an out-of-range voltage would make the availability check return false
        // and be reported with the general message below, which does not show the voltage.
        if (!Store::StemIntensityPath(settings))
            throw CalibrationNotAvailableException(Store::HighVoltageOutOfRangeText(settings.HighVoltage));
        if (!static_cast<ICalibrations*>(this)->IsStemIntensityForFocusedDiffractionSpotAvailable(settings))
            throw CalibrationNotAvailableException("No stem intensity available for the current ZIV microscope settings.");
        const std::string path = GetStemIntensityForFocusedDiffractionSpotKeyPath(settings);
        auto lock = Store::LockKey(path);
        // The temporary key lives to the end of the full expression, so it is still open while the
        // value is read, and the lock is released after that.
        return RegistryValue(Store::OpenKey(path, Store::FullAccess), "Stem Intensity").ReadDoubleStrict();
    });
}

void Calibrations::SetStemIntensityForFocusedDiffractionSpot(const MicroscopeSettings& settings, double stemIntensityForFocusedDiffractionSpot)
{
    namespace Store = CalibrationStore;
    RunTraced(QYR_CALIBRATIONS_NAME(SetStemIntensityForFocusedDiffractionSpot), [&] {
        LogFuncParams(QYR_CALIBRATIONS_TEXT(SetStemIntensityForFocusedDiffractionSpot), "stemIntensityForFocusedDiffractionSpot",
                      {ValueToString(stemIntensityForFocusedDiffractionSpot)});
        // The setter throws KelvoException here, while the getter reports the same mode as
        // CalibrationNotAvailableException.
        if (settings.ColumnOperatingMode == ColumnOperatingMode::ZIV) {
            const std::string message = "Setting stem intensity is not supported for ZIV mode.";
            Logging::Logger::GetInstance()->WriteError(std::wstring(L"Calibrations"), message);
            throw KelvoException(message);
        }
        // Has to precede the path function, which would throw CalibrationNotAvailableException for
        // the same voltage; this setter reports it as KelvoException.
        if (!Store::StemIntensityPath(settings))
            throw KelvoException(Store::HighVoltageOutOfRangeText(settings.HighVoltage));
        // Also logs the settings and the path; the parameter log above holds the intensity alone.
        const std::string path = GetStemIntensityForFocusedDiffractionSpotKeyPath(settings);
        auto lock = Store::LockKey(path);
        // Creation is part of the store, so the first intensity for a combination of kilovolts and
        // modes makes its key, and from then on the availability check returns true.
        if (!Store::KeyExists(path))
            Store::CreateKey(path);
        RegistryValue(Store::OpenKey(path, Store::FullAccess), "Stem Intensity").WriteFixed(stemIntensityForFocusedDiffractionSpot);
    });
}

#undef QYR_CALIBRATIONS_NAME
#undef QYR_CALIBRATIONS_TEXT

} // namespace Qyr::Tem::Kelvo::Base

// The simulated server's state, controls, version table and installation.
#include "BeamModel.h"
#include "EnergyFilterModel.h"
#include "GunModel.h"
#include "SourceModel.h"
#include "ServerCore.h"
#include "InstrumentServer/ScreenCamera.h"
#include "CameraAcquisition.h"

#include "RaskComercialInfoLib/RaskComercialInfoLib.h"
#include "RaskGunLib/RaskGunLib.h"
#include "RaskGunServiceLib/RaskGunServiceLib.h"
#include "RaskOpticsLib/RaskFocus.h"
#include "RaskOpticsLib/RaskLenses.h"
#include "RaskOpticsLib/RaskOpticsAlignments.h"

#include <QyrClock/Clock.h>
#include <win32testing.h>
#include <win32text.h>
#include <winreg.h>

#include <filesystem>
#include <stdexcept>

namespace Qyr::InstrumentServer {

namespace Detail {

// ---- event thread ---------------------------------------------------------------------------

void EventThread::Post(std::function<void()> work)
{
    std::lock_guard lock(m_mutex);
    if (!m_started) {
        m_started = true;
        std::thread([this] { Run(); }).detach();   // lives as long as the process, like the server
    }
    m_queue.push_back(std::move(work));
    ++m_posted;
    m_changed.notify_all();
}

void EventThread::Drain()
{
    std::unique_lock lock(m_mutex);
    const std::uint64_t target = m_posted;
    m_changed.wait(lock, [&] { return m_done >= target; });
}

void EventThread::Run()
{
    std::unique_lock lock(m_mutex);
    for (;;) {
        m_changed.wait(lock, [&] { return !m_queue.empty(); });
        auto work = std::move(m_queue.front());
        m_queue.pop_front();
        lock.unlock();
        try {
            work();
        } catch (...) {
            // An event sink's failure is the sink's business, as with a real server.
        }
        work = nullptr;
        lock.lock();
        ++m_done;
        m_changed.notify_all();
    }
}

// ---- state ----------------------------------------------------------------------------------

namespace {
const std::map<std::string, Value>& ServerDefaults()
{
    static const std::map<std::string, Value> defaults = {
        {"Configuration.ProductFamily", std::int32_t{1}},
        {"Configuration.LensType", std::int32_t{1}},
        {"Configuration.CondenserLensSystem", std::int32_t{2}},
        {"Configuration.FieldEmissionSourceType", std::int32_t{0}},
        {"Configuration.ProductId", std::wstring(L"Colosk-200")},
        {"Configuration.ProductName", std::wstring(L"Colosk")},
        {"Configuration.ProductVersion", std::wstring(L"2.4")},
        {"Configuration.BuildNumber", std::wstring(L"1024")},
        {"Configuration.InstrumentSerial", std::wstring(L"SIM-0001")},
        {"Configuration.LorentzMode", std::int32_t{0}},
        {"Configuration.PneumaticBeamStop", std::int32_t{0}},
        {"Configuration.ImagingFilter", std::int32_t{0}},
        {"Configuration.Monochromator", std::int32_t{0}},
        {"Configuration.PhasePlate", std::int32_t{0}},
        {"Configuration.ImageCorrector", std::int32_t{0}},
        {"Configuration.ProbeCorrector", std::int32_t{0}},
        {"Units.Scan", std::int32_t{-1}},
        {"Units.EnergyFilter", std::int32_t{0}},
        {"Units.Autoloader", std::int32_t{0}},
        {"Source.Type", std::int32_t{0}},
        {"Source.Emitter", std::int32_t{0}},
        {"Source.HighTensionState", std::int32_t{1}},
        {"Source.HighTension", 200000.0},
        {"Source.HighTensionFixedValues", std::vector<double>{80000.0, 120000.0, 200000.0}},
        {"Column.Blanked", std::int32_t{0}},
        {"Column.ScanRotation", 0.0},
        {"Column.ZoomModeAvailable", std::int32_t{0}},
    };
    return defaults;
}

std::string InstalledFolder;   // empty while not installed; guarded by Server::mutex

void WriteVersionRecord(const std::string& folder, ServerVersion version)
{
    for (const VersionRow& row : VersionTable())
        if (row.version == version) {
            if (!Win32Testing::WriteVersionRecordFile(std::filesystem::path(folder) / "Exe" / "rask.dll", row.major, row.minor,
                                                      row.build, row.revision))
                throw std::runtime_error("Cannot write the server's version record below " + folder);
            return;
        }
}

const wchar_t* const kConfigurationKey = L"SOFTWARE\\Qyr\\Configuration";
// The installation's simulation switch (the path names the 32-bit view itself).
const wchar_t* const kSimulationKey = L"SOFTWARE\\Wow6432Node\\Qyr\\Strongbin\\configurations\\Tem";
const wchar_t* const kSimulationValue = L"SimulationMode";

void WriteSimulationValue(DWORD type, const BYTE* data, DWORD size)
{
    HKEY key = nullptr;
    if (RegCreateKeyExW(HKEY_LOCAL_MACHINE, kSimulationKey, 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &key, nullptr) != ERROR_SUCCESS)
        throw std::runtime_error("Cannot create the server's simulation key");
    const LSTATUS status = RegSetValueExW(key, kSimulationValue, 0, type, data, size);
    RegCloseKey(key);
    if (status != ERROR_SUCCESS)
        throw std::runtime_error("Cannot write the server's simulation mode");
}
} // namespace

Server::Server() { ResetLocked(); }

Server& Server::Instance()
{
    static Server* server = new Server;
    return *server;
}

void Server::ResetLocked()
{
    settings = ServerDefaults();
    ResetOpticsLocked(settings);
    GunModel::AddDefaults(settings);
    AddApertureDefaults(settings);
    AddColumnDeviceDefaults(settings);
    ResetColumnDevicesLocked();
    AddFocusDefaults(settings);
    AddVacuumDefaults(settings);
    ResetVacuumLocked();
    AddStageDefaults(settings);
    ResetStageLocked();
    AddAutoloaderDefaults(settings);
    ResetAutoloaderLocked();
    AddLensDefaults(settings);
    EnergyFilterModel::AddDefaults(settings);
    GunModel::ResetLocked();
    EnergyFilterModel::ResetLocked();
    SourceModel::AddDefaults(settings);
    SourceModel::ResetLocked();
    AddMonochromatorDefaults(settings);
    ResetMonochromatorLocked();
    ResetCamerasLocked();
    ResetScreenCameraLocked(settings);
    ResetDetectorUsageLocked();
    // The one beam (every camera, screen and detector reads it).
    Beam::AddDefaults(settings);
    AddDetectorDefaults(settings);
    ResetStemDetectorsLocked(settings);
    ResetScanLocked(settings);
    ResetEdsLocked();
    ResetReferenceImagesLocked();
    ResetCameraAcquisitionLocked();
    ResetCalibrationsLocked();
    failingUnadvise.clear();
    callCounts.clear();
    containersWithoutPoint.clear();
    rules.clear();
    dropped.clear();
    vanishing.clear();
    version = ServerVersion::V7_9;
    arrayVartype = VT_R8;
    arrayDimensions = 1;
    arrayLowerBound = 0;
    Beam::NoteChangeLocked();   // an exposure under way across a reset sees the fresh instrument
    heldChanged.notify_all();
}

Value Server::Get(const std::string& name)
{
    std::lock_guard lock(mutex);
    const auto it = settings.find(name);
    if (it == settings.end())
        throw std::out_of_range("The simulated server has no setting \"" + name + "\"");
    return it->second;
}

// The event is posted under the lock that stores the value: the events of changes made on several
// threads come in the order of the changes, and a value read back already has its event posted.
void Server::Set(const std::string& name, const Value& value)
{
    Notification notification;
    notification.name = name;
    notification.value = value;
    std::lock_guard lock(mutex);
    settings[name] = value;
    Publish(notification);
    Beam::NoteChangeLocked();   // an exposure under way follows the beam the change leaves
}

void Server::SetLocked(const std::string& name, const Value& value)
{
    auto& stored = settings[name];
    if (stored == value)
        return;
    stored = value;
    Notification notification;
    notification.name = name;
    notification.value = value;
    Publish(notification);
    Beam::NoteChangeLocked();
}

void Server::Publish(const Notification& notification)
{
    m_events.Post([this, notification] {
        std::vector<std::function<void(const Notification&)>> targets;
        {
            std::lock_guard lock(mutex);
            for (const auto& [id, watcher] : watchers)
                if (watcher.first == notification.name)
                    targets.push_back(watcher.second);
        }
        for (const auto& target : targets)
            target(notification);
    });
}

int Server::Watch(const std::string& name, std::function<void(const Notification&)> watcher)
{
    std::lock_guard lock(mutex);
    const int id = nextWatcher++;
    watchers.emplace(id, std::make_pair(name, std::move(watcher)));
    return id;
}

void Server::Unwatch(int id)
{
    std::function<void(const Notification&)> released;   // destroyed outside the lock
    std::lock_guard lock(mutex);
    const auto it = watchers.find(id);
    if (it != watchers.end()) {
        released = std::move(it->second.second);
        watchers.erase(it);
    }
}

HRESULT Server::Enter(const std::string& kind, const IID& iid, int position)
{
    Record(kind, iid, position);
    std::unique_lock lock(mutex);
    const MethodKey key{kind, iid, position};
    ++callCounts[key];
    auto it = rules.find(key);
    if (it == rules.end())
        return S_OK;
    if (it->second.hold) {
        ++it->second.held;
        heldChanged.notify_all();
        heldChanged.wait(lock, [&] {
            it = rules.find(key);
            return it == rules.end() || !it->second.hold;
        });
        if (it != rules.end())
            --it->second.held;
        heldChanged.notify_all();
        if (it == rules.end())
            return S_OK;
    }
    if (const auto delay = it->second.delay; delay > std::chrono::nanoseconds::zero()) {
        lock.unlock();
        Clock::SleepFor(delay);
        lock.lock();
        it = rules.find(key);
        if (it == rules.end())
            return S_OK;
    }
    const HRESULT failure = it->second.failure;
    if (!FAILED(failure))
        return failure;   // S_OK, or a success code chosen with SucceedWith
    const std::wstring description = it->second.description;
    const std::wstring source = it->second.source;
    if (it->second.failOnce)
        it->second.failure = S_OK;
    lock.unlock();
    SetServerError(description, source);
    return failure;
}

bool Server::NullResult(const std::string& kind, const IID& iid, int position)
{
    std::lock_guard lock(mutex);
    const auto it = rules.find(MethodKey{kind, iid, position});
    return it != rules.end() && it->second.nullResult;
}

bool Server::Answers(const std::string& kind, const IID& iid)
{
    std::lock_guard lock(mutex);
    if (dropped.count({kind, iid}))
        return false;
    if (const auto left = vanishing.find({kind, iid}); left != vanishing.end()) {
        if (left->second <= 0)
            return false;
        --left->second;
    }
    for (const VersionRow& row : VersionTable())
        if (row.version == version)
            for (const IID& missing : row.missing)
                if (missing == iid)
                    return false;
    return true;
}

void Server::Record(const std::string& kind, const IID& iid, int position)
{
    {
        std::lock_guard lock(mutex);
        if (!recording)
            return;
    }
    APTTYPE type = APTTYPE_CURRENT;
    APTTYPEQUALIFIER qualifier{};
    const int apartment = SUCCEEDED(CoGetApartmentType(&type, &qualifier)) ? static_cast<int>(type) : -1;
    std::lock_guard lock(mutex);
    if (recording)
        calls.push_back(Call{kind, iid, position, apartment, std::this_thread::get_id()});
}

void Server::AddLive(const void* object, const std::string& kind, const std::atomic<ULONG>* references)
{
    std::lock_guard lock(mutex);
    live[object] = {kind, references};
}

void Server::RemoveLive(const void* object)
{
    std::lock_guard lock(mutex);
    live.erase(object);
}

void SetServerError(const std::wstring& description, const std::wstring& source)
{
    ATL::CComPtr<ICreateErrorInfo> create;
    if (FAILED(CreateErrorInfo(&create)) || !create)
        return;
    create->SetDescription(const_cast<LPOLESTR>(description.c_str()));
    create->SetSource(const_cast<LPOLESTR>(source.c_str()));
    ATL::CComPtr<IErrorInfo> info;
    if (SUCCEEDED(create->QueryInterface(__uuidof(IErrorInfo), reinterpret_cast<void**>(&info))))
        SetErrorInfo(0, info);
}

HRESULT ServerNotImplemented()
{
    SetServerError(L"Not implemented by the simulated instrument server.", L"InstrumentServer");
    return E_NOTIMPL;
}

std::string InstalledFolderName()
{
    std::lock_guard lock(Server::Instance().mutex);
    return InstalledFolder;
}

} // namespace Detail

using Detail::Server;

// ---- installation ---------------------------------------------------------------------------

void Install(const std::string& folder)
{
    auto& server = Server::Instance();
    ServerVersion version;
    {
        std::lock_guard lock(server.mutex);
        version = server.version;
    }
    Detail::WriteVersionRecord(folder, version);
    HKEY key = nullptr;
    if (RegCreateKeyExW(HKEY_LOCAL_MACHINE, Detail::kConfigurationKey, 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &key, nullptr) != ERROR_SUCCESS)
        throw std::runtime_error("Cannot create the server's configuration key");
    const std::wstring path = Win32Text::FromUtf8(folder);
    const LSTATUS status = RegSetValueExW(key, L"Installation Path", 0, REG_SZ, reinterpret_cast<const BYTE*>(path.c_str()),
                                          static_cast<DWORD>((path.size() + 1) * sizeof(wchar_t)));
    RegCloseKey(key);
    if (status != ERROR_SUCCESS)
        throw std::runtime_error("Cannot write the server's installation path");
    {
        std::lock_guard lock(server.mutex);
        Detail::InstalledFolder = folder;
    }
    SetSimulationMode(2);
    Detail::RegisterServerClasses();
    Detail::RegisterFegRegisters();
    Detail::SourceModel::RegisterServiceLibrary();
}

void SetSimulationMode(std::uint32_t mode)
{
    const DWORD value = mode;
    Detail::WriteSimulationValue(REG_DWORD, reinterpret_cast<const BYTE*>(&value), sizeof value);
}

void SetSimulationModeText(const std::wstring& text)
{
    Detail::WriteSimulationValue(REG_SZ, reinterpret_cast<const BYTE*>(text.c_str()),
                                 static_cast<DWORD>((text.size() + 1) * sizeof(wchar_t)));
}

void RemoveSimulationMode()
{
    HKEY key = nullptr;
    if (RegOpenKeyExW(HKEY_LOCAL_MACHINE, Detail::kSimulationKey, 0, KEY_ALL_ACCESS, &key) == ERROR_SUCCESS) {
        RegDeleteValueW(key, Detail::kSimulationValue);
        RegCloseKey(key);
    }
}

void Uninstall()
{
    auto& server = Server::Instance();
    Detail::UnregisterServerClasses();
    Detail::UnregisterFegRegisters();
    Detail::SourceModel::UnregisterServiceLibrary();
    std::string folder;
    {
        std::lock_guard lock(server.mutex);
        folder.swap(Detail::InstalledFolder);
    }
    HKEY key = nullptr;
    if (RegOpenKeyExW(HKEY_LOCAL_MACHINE, Detail::kConfigurationKey, 0, KEY_ALL_ACCESS, &key) == ERROR_SUCCESS) {
        RegDeleteValueW(key, L"Installation Path");
        RegCloseKey(key);
    }
    RemoveSimulationMode();
    if (!folder.empty()) {
        std::error_code ignored;
        std::filesystem::remove(std::filesystem::path(folder) / "Exe" / "rask.dll", ignored);
    }
}

bool IsInstalled()
{
    auto& server = Server::Instance();
    std::lock_guard lock(server.mutex);
    return !Detail::InstalledFolder.empty();
}

// ---- settings -------------------------------------------------------------------------------

Value Get(const std::string& name) { return Server::Instance().Get(name); }
std::int32_t GetInt(const std::string& name) { return std::get<std::int32_t>(Get(name)); }
double GetDouble(const std::string& name) { return std::get<double>(Get(name)); }
std::wstring GetText(const std::string& name) { return std::get<std::wstring>(Get(name)); }
void Set(const std::string& name, const Value& value) { Server::Instance().Set(name, value); }

void SetAfter(const std::string& name, const Value& value, std::chrono::nanoseconds delay)
{
    // A thread of its own per timed change: the clock's sleeps of several changes may overlap.
    std::thread([name, value, delay] {
        Clock::SleepFor(delay);
        Server::Instance().Set(name, value);
    }).detach();
}

// ---- versions -------------------------------------------------------------------------------

namespace {
// The interfaces of `own` followed by those of `earlier`.
std::vector<IID> VersionMissing(std::vector<IID> own, const std::vector<IID>& earlier)
{
    own.insert(own.end(), earlier.begin(), earlier.end());
    return own;
}
} // namespace

const std::vector<VersionRow>& VersionTable()
{
    using namespace Qyr::Tem::Rask4::Com;
    // The field-emission gun: from 7.3 with information, readouts and flashing; from 7.4 the
    // service, state, filament-service and flashing-service interfaces; from 7.5 the state service.
    const std::vector<IID> gunFrom75 = {__uuidof(RaskGunServiceLib::IFieldEmissionGunStateService)};
    const std::vector<IID> gunFrom74 = VersionMissing({__uuidof(RaskGunLib::IFieldEmissionGunService), __uuidof(RaskGunLib::IFieldEmissionGunState),
                                                __uuidof(RaskGunLib::IFieldEmissionGunFilamentService),
                                                __uuidof(RaskGunLib::IFieldEmissionGunFlashingService)},
                                               gunFrom75);
    const std::vector<IID> gunFrom73 = VersionMissing({__uuidof(RaskGunLib::IFieldEmissionGun), __uuidof(RaskGunLib::IFieldEmissionGunInformation),
                                                __uuidof(RaskGunLib::IFieldEmissionGunReadouts),
                                                __uuidof(RaskGunLib::IFieldEmissionGunFlashing)},
                                               gunFrom74);
    // The objective lens's properties report the lens type (and the coefficients the plug-in
    // reads from the server) from 7.7.
    const std::vector<IID> lensFrom77 = {__uuidof(RaskOpticsLib::IObjectiveLensProperties)};
    // The optics alignments: 6.x has the base revision only; 7.0 adds revision 3, 7.3 revision 4,
    // 7.4 revision 5 (content transfer) and 7.6 revision 6 (custom paths).
    const std::vector<IID> opticsFrom76 = {__uuidof(RaskOpticsLib::IOpticsAlignments6)};
    const std::vector<IID> opticsFrom74 = VersionMissing({__uuidof(RaskOpticsLib::IOpticsAlignments5)}, opticsFrom76);
    const std::vector<IID> opticsFrom73 = VersionMissing({__uuidof(RaskOpticsLib::IOpticsAlignments4)}, opticsFrom74);
    const std::vector<IID> opticsFrom70 = VersionMissing({__uuidof(RaskOpticsLib::IOpticsAlignments3)}, opticsFrom73);
    // The focus objects: the ZIV focus and STEM revision 2 from 7.0, STEM revision 3 (the defocus
    // resets) from 7.4, the later ZIV focus revision from 7.5. Revision 1 of the STEM focus is on
    // every version.
    const std::vector<IID> focusFrom75 = {__uuidof(RaskOpticsLib::IZivFocus2)};
    const std::vector<IID> focusFrom74 = VersionMissing({__uuidof(RaskOpticsLib::IStemFocus3)}, focusFrom75);
    const std::vector<IID> focusFrom70 = VersionMissing({__uuidof(RaskOpticsLib::IZivFocus), __uuidof(RaskOpticsLib::IStemFocus2)}, focusFrom74);
    static const std::vector<VersionRow> table = {
        {ServerVersion::V6x, "6.x", 6, 15, 0, 0,
         VersionMissing({__uuidof(RaskGunLib::IGunA), __uuidof(RaskComercialInfoLib::IComercialInfo2)},
                        VersionMissing(gunFrom73, VersionMissing(lensFrom77, VersionMissing(opticsFrom70, focusFrom70))))},
        {ServerVersion::V7_0, "7.0", 7, 0, 0, 0,
         VersionMissing({__uuidof(RaskGunLib::IGunA)},
                        VersionMissing(gunFrom73, VersionMissing(lensFrom77, VersionMissing(opticsFrom73, focusFrom74))))},
        {ServerVersion::V7_3, "7.3", 7, 3, 0, 0, VersionMissing(gunFrom74, VersionMissing(lensFrom77, VersionMissing(opticsFrom74, focusFrom74)))},
        {ServerVersion::V7_4, "7.4", 7, 4, 0, 0, VersionMissing(gunFrom75, VersionMissing(lensFrom77, VersionMissing(opticsFrom76, focusFrom75)))},
        {ServerVersion::V7_5, "7.5", 7, 5, 0, 0, VersionMissing(lensFrom77, opticsFrom76)},
        {ServerVersion::V7_6, "7.6", 7, 6, 0, 0, lensFrom77},
        {ServerVersion::V7_7, "7.7", 7, 7, 0, 0, {}},
        {ServerVersion::V7_8, "7.8", 7, 8, 0, 0, {}},
        {ServerVersion::V7_9, "7.9", 7, 9, 0, 0, {}},
        {ServerVersion::V8_0, "8.0", 8, 0, 0, 0, {}},
    };
    return table;
}

void SetServerVersion(ServerVersion version)
{
    auto& server = Server::Instance();
    std::string folder;
    {
        std::lock_guard lock(server.mutex);
        server.version = version;
        folder = Detail::InstalledFolder;
    }
    if (!folder.empty())
        Detail::WriteVersionRecord(folder, version);
}

ServerVersion GetServerVersion()
{
    auto& server = Server::Instance();
    std::lock_guard lock(server.mutex);
    return server.version;
}

// ---- controls -------------------------------------------------------------------------------

void Reset()
{
    auto& server = Server::Instance();
    std::string folder;
    {
        std::lock_guard lock(server.mutex);
        server.ResetLocked();
        folder = Detail::InstalledFolder;
    }
    if (!folder.empty()) {
        Detail::WriteVersionRecord(folder, ServerVersion::V7_9);
        PublishDetectorUsageLock(true);
    }
}

void DropInterface(const std::string& kind, const IID& iid)
{
    auto& server = Server::Instance();
    std::lock_guard lock(server.mutex);
    server.dropped.insert({kind, iid});
}

void DropInterfaceAfter(const std::string& kind, const IID& iid, int answered)
{
    auto& server = Server::Instance();
    std::lock_guard lock(server.mutex);
    server.vanishing[{kind, iid}] = answered;
}

namespace {
Detail::MethodRule& RuleOf(const Method& method)
{
    return Server::Instance().rules[Detail::MethodKey{method.kind, method.iid, method.position}];
}
} // namespace

void HandOutNull(const Method& method)
{
    std::lock_guard lock(Server::Instance().mutex);
    RuleOf(method).nullResult = true;
}

void FailMethod(const Method& method, HRESULT hr, const std::wstring& description, const std::wstring& source, bool once)
{
    std::lock_guard lock(Server::Instance().mutex);
    auto& rule = RuleOf(method);
    rule.failure = hr;
    rule.description = description;
    rule.source = source;
    rule.failOnce = once;
}

void SucceedWith(const Method& method, HRESULT code)
{
    if (FAILED(code))
        throw std::invalid_argument("SucceedWith takes a success code");
    std::lock_guard lock(Server::Instance().mutex);
    auto& rule = RuleOf(method);
    rule.failure = code;
    rule.failOnce = false;
}

void DelayMethod(const Method& method, std::chrono::nanoseconds delay)
{
    std::lock_guard lock(Server::Instance().mutex);
    RuleOf(method).delay = delay;
}

void HoldMethod(const Method& method)
{
    std::lock_guard lock(Server::Instance().mutex);
    RuleOf(method).hold = true;
}

void ReleaseMethod(const Method& method)
{
    auto& server = Server::Instance();
    std::lock_guard lock(server.mutex);
    RuleOf(method).hold = false;
    server.heldChanged.notify_all();
}

int HeldCount(const Method& method)
{
    std::lock_guard lock(Server::Instance().mutex);
    return RuleOf(method).held;
}

void SetFixedValuesArrayForm(std::uint16_t vartype, int dimensions, std::int32_t lowerBound)
{
    auto& server = Server::Instance();
    std::lock_guard lock(server.mutex);
    server.arrayVartype = vartype;
    server.arrayDimensions = dimensions;
    server.arrayLowerBound = lowerBound;
}

void FireColumnEvent(int position, std::int64_t first, std::int64_t second, double real)
{
    Detail::Notification notification;
    notification.name = "Column.Event";
    notification.position = position;
    notification.first = first;
    notification.second = second;
    notification.real = real;
    Server::Instance().Publish(notification);
}

void FireSampleManagerEvent(int position, std::int64_t first, std::int64_t second)
{
    Detail::Notification notification;
    notification.name = "SampleManager.Event";
    notification.position = position;
    notification.first = first;
    notification.second = second;
    Server::Instance().Publish(notification);
}

void DrainEvents() { Server::Instance().Events().Drain(); }

void StartRecording()
{
    auto& server = Server::Instance();
    std::lock_guard lock(server.mutex);
    server.calls.clear();
    server.recording = true;
}

std::vector<Call> StopRecording()
{
    auto& server = Server::Instance();
    std::lock_guard lock(server.mutex);
    server.recording = false;
    return std::move(server.calls);
}

std::vector<LiveObject> LiveObjects()
{
    auto& server = Server::Instance();
    std::lock_guard lock(server.mutex);
    std::vector<LiveObject> result;
    for (const auto& [object, entry] : server.live)
        result.push_back({entry.first, entry.second->load()});
    return result;
}

int AdvisedSinkCount() { return Server::Instance().advisedSinks.load(); }

} // namespace Qyr::InstrumentServer

// The screen camera's cross-process claim: the usage-lock object the server publishes in the running
// object table while installed, the client class a claimant creates, and the exclusive file lock in
// the per-user runtime folder that carries a claim across processes.
#include "InstrumentServer/ScreenCamera.h"
#include "ServerCore.h"

#include "RaskLegacyLib/RaskDetectorUsage.h"

#include <comstandin.h>

#include <atomic>
#include <cstdio>
#include <mutex>
#include <stdexcept>

#include <fcntl.h>
#include <sys/file.h>
#include <sys/wait.h>
#include <unistd.h>

namespace Qyr::InstrumentServer {

namespace DetectorUsageDetail {

namespace LegacyLib = Qyr::Tem::Rask4::Com::RaskLegacyLib;

// The claims of this process: one holder (a process id) with its count, the open lock file while
// a claim is held, the client kept while it lasts; the publication and the refusal control.
struct UsageModel {
    std::mutex mutex;
    int fd = -1;
    LONG holder = 0;
    std::int32_t count = 0;
    ATL::CComPtr<IUnknown> client;
    HRESULT refusal = S_OK;
    std::int32_t calls = 0;
    DWORD published = 0;   // the running object table's cookie
    DWORD clientClass = 0;
};

UsageModel& Model()
{
    static auto* model = new UsageModel;
    return *model;
}

HRESULT Refuse(HRESULT hr, const wchar_t* text)
{
    Detail::SetServerError(text, L"DetectorUsageLock");
    return hr;
}

// A plain COM object (not among the server's live objects: it stays published while installed).
template <typename I>
class PlainObject : public I {
public:
    virtual ~PlainObject() = default;
    HRESULT QueryInterface(REFIID iid, void** ppv) override
    {
        if (!ppv)
            return E_POINTER;
        *ppv = nullptr;
        if (iid != IID_IUnknown && iid != __uuidof(I))
            return E_NOINTERFACE;
        AddRef();
        *ppv = static_cast<I*>(this);
        return S_OK;
    }
    ULONG AddRef() override { return ++m_references; }
    ULONG Release() override
    {
        const ULONG left = --m_references;
        if (left == 0)
            delete this;
        return left;
    }

private:
    std::atomic<ULONG> m_references{0};
};

class UsageLockObject final : public PlainObject<LegacyLib::IDetectorUsageLock> {
public:
    HRESULT Claim(LONG processId, IUnknown* client) override
    {
        // The lock's path reads the server's state under the server's mutex, which a reset holds
        // while it takes this model's: find the path before taking the model's mutex.
        std::string path;
        try {
            path = DetectorUsageLockPath();
        } catch (const std::exception&) {
            path.clear();
        }
        auto& model = Model();
        std::lock_guard lock(model.mutex);
        ++model.calls;
        if (FAILED(model.refusal))
            return Refuse(model.refusal, L"The claim is refused.");
        if (model.count > 0) {
            if (model.holder != processId)
                return Refuse(E_ACCESSDENIED, L"Detector Vistrel is already in use.");
            ++model.count;
            return S_OK;
        }
        if (path.empty())
            return Refuse(E_FAIL, L"No private runtime folder for the usage lock.");
        const int fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
        if (fd < 0)
            return Refuse(E_FAIL, L"The usage lock file cannot be opened.");
        if (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
            ::close(fd);
            return Refuse(E_ACCESSDENIED, L"Detector Vistrel is already in use.");
        }
        model.fd = fd;
        model.holder = processId;
        model.count = 1;
        model.client = client;
        return S_OK;
    }
    HRESULT ReleaseClaim(LONG processId) override
    {
        auto& model = Model();
        std::lock_guard lock(model.mutex);
        ++model.calls;
        if (model.count == 0 || model.holder != processId)
            return S_FALSE;
        if (--model.count > 0)
            return S_OK;
        ::close(model.fd);   // unlocks
        model.fd = -1;
        model.holder = 0;
        model.client.Release();
        return S_OK;
    }
};

class UsageClientObject final : public PlainObject<LegacyLib::IDetectorUsageClient> {
public:
    HRESULT GetProcessId(LONG* processId) override
    {
        if (!processId)
            return E_POINTER;
        *processId = static_cast<LONG>(::getpid());
        return S_OK;
    }
};

HRESULT CreateClient(REFIID iid, void** ppv)
{
    auto* client = new UsageClientObject;
    client->AddRef();
    const HRESULT hr = client->QueryInterface(iid, ppv);
    client->Release();
    return hr;
}

} // namespace DetectorUsageDetail

namespace Detail {

void RegisterDetectorUsageLock()
{
    auto& model = DetectorUsageDetail::Model();
    {
        std::lock_guard lock(model.mutex);
        if (model.clientClass == 0) {
            ComStandIn::ClassInfo info;
            info.clsid = DetectorUsageDetail::LegacyLib::CLSID_DetectorUsageClient;
            info.create = &DetectorUsageDetail::CreateClient;
            info.context = CLSCTX_ALL;
            info.userTypeFull = L"DetectorUsageClient";
            model.clientClass = ComStandIn::RegisterComClass(std::move(info));
        }
    }
    PublishDetectorUsageLock(true);
}

void UnregisterDetectorUsageLock()
{
    PublishDetectorUsageLock(false);
    auto& model = DetectorUsageDetail::Model();
    DWORD clientClass = 0;
    {
        std::lock_guard lock(model.mutex);
        std::swap(clientClass, model.clientClass);
    }
    if (clientClass)
        ComStandIn::UnregisterComClass(clientClass);
}

void ResetDetectorUsageLocked()
{
    auto& model = DetectorUsageDetail::Model();
    std::lock_guard lock(model.mutex);
    model.refusal = S_OK;
    model.calls = 0;
}

} // namespace Detail

void PublishDetectorUsageLock(bool published)
{
    auto& model = DetectorUsageDetail::Model();
    DWORD revoke = 0;
    {
        std::lock_guard lock(model.mutex);
        if (published == (model.published != 0))
            return;
        if (!published)
            std::swap(revoke, model.published);
    }
    if (revoke) {
        RevokeActiveObject(revoke, nullptr);
        return;
    }
    auto* made = new DetectorUsageDetail::UsageLockObject;
    made->AddRef();
    DWORD cookie = 0;
    if (SUCCEEDED(RegisterActiveObject(made, DetectorUsageDetail::LegacyLib::CLSID_DetectorUsageLock, 0, &cookie))) {
        std::lock_guard lock(model.mutex);
        model.published = cookie;
    }
    made->Release();   // the table keeps it
}

void RefuseDetectorUsageClaims(HRESULT hr)
{
    auto& model = DetectorUsageDetail::Model();
    std::lock_guard lock(model.mutex);
    model.refusal = hr;
}

std::int32_t DetectorUsageClaimsHeld()
{
    auto& model = DetectorUsageDetail::Model();
    std::lock_guard lock(model.mutex);
    return model.count;
}

std::int32_t DetectorUsageClaimCalls()
{
    auto& model = DetectorUsageDetail::Model();
    std::lock_guard lock(model.mutex);
    return model.calls;
}

// One lock per installation of the server: the processes of one installed microscope share it, two
// installations (the tests' scratch servers, run side by side) do not meet.
std::string DetectorUsageLockPath()
{
    std::uint64_t hash = 1469598103934665603ull;
    for (unsigned char c : Detail::InstalledFolderName())
        hash = (hash ^ c) * 1099511628211ull;
    char name[64];
    std::snprintf(name, sizeof name, "/screen-camera-usage-%016llx.lock", static_cast<unsigned long long>(hash));
    return Detail::StandInRuntimeFolder() + name;
}

// The child only opens, locks, reports and waits: nothing that needs the parent's other threads.
ClaimInOtherProcess::ClaimInOtherProcess()
{
    const std::string path = DetectorUsageLockPath();
    int ready[2], go[2];
    if (::pipe2(ready, O_CLOEXEC) != 0)
        return;
    if (::pipe2(go, O_CLOEXEC) != 0) {
        ::close(ready[0]);
        ::close(ready[1]);
        return;
    }
    const pid_t pid = ::fork();
    if (pid == 0) {
        ::close(ready[0]);
        ::close(go[1]);
        const int fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
        const char held = (fd >= 0 && ::flock(fd, LOCK_EX | LOCK_NB) == 0) ? 'y' : 'n';
        (void)!::write(ready[1], &held, 1);
        char ignored = 0;
        (void)!::read(go[0], &ignored, 1);   // returns when the parent closes its end (or ends)
        ::_exit(0);
    }
    ::close(ready[1]);
    ::close(go[0]);
    if (pid < 0) {
        ::close(ready[0]);
        ::close(go[1]);
        return;
    }
    m_pid = pid;
    m_go = go[1];
    char held = 0;
    m_held = ::read(ready[0], &held, 1) == 1 && held == 'y';
    ::close(ready[0]);
}

ClaimInOtherProcess::~ClaimInOtherProcess() { End(); }

void ClaimInOtherProcess::End()
{
    if (m_pid <= 0)
        return;
    ::close(m_go);
    int status = 0;
    ::waitpid(m_pid, &status, 0);
    m_pid = 0;
    m_go = -1;
}

} // namespace Qyr::InstrumentServer

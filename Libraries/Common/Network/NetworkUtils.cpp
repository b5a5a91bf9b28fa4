/*
 * Finds out whether any configured host accepts a TCP connection or any configured domain
 * resolves, using blocking probes on detached threads that report into one shared ProbeRun.
 * RunProbes counts and starts the probes, then waits up to its bound. The outcome reaches g_answer
 * through IsOnCompanyNetwork, or through SetYes when a success comes after the wait.
 */
#include "Network/NetworkUtils.h"

#include "Network/DeploymentSettings.h"
#include "StartupTables/StartupTables.h"

#include <QHostInfo>
#include <QTcpSocket>

#include <atomic>
#include <condition_variable>
#include <exception>
#include <memory>
#include <mutex>
#include <thread>

namespace Qyr::Oskel::Common::NetworkUtils {

namespace {

bool ProbeHost(const std::string& host, std::uint16_t port)
{
    QTcpSocket socket;
    socket.connectToHost(QString::fromStdString(host), port, QIODevice::ReadWrite, QAbstractSocket::AnyIPProtocol);
    // Blocks without an event loop, which the plain std::thread running this probe does not have.
    if (socket.waitForConnected(1000))
        return true;
    socket.abort();
    return false;
}

bool ProbeNames(const std::vector<std::string>& domains)
{
    for (const std::string& domain : domains) {
        const QHostInfo info = QHostInfo::fromName(QString::fromLatin1(domain.c_str()));
        if (info.error() == QHostInfo::NoError && !info.addresses().isEmpty())
            return true;
    }
    return false;
}

// What the probes share with the waiting caller; probes that outlive the wait keep it alive.
struct ProbeRun {
    std::mutex mutex;
    std::condition_variable finished;
    int pending = 0;
    bool anyYes = false;
    bool waiterGone = false;
    std::exception_ptr error;
    void (*lateYes)() = nullptr;
};

void Start(const std::shared_ptr<ProbeRun>& run, std::function<bool()> probe)
{
    std::thread([run, probe = std::move(probe)] {
        bool yes = false;
        std::exception_ptr error;
        try {
            yes = probe();
        } catch (...) {
            error = std::current_exception();
        }
        void (*late)() = nullptr;
        {
            std::lock_guard lock(run->mutex);
            --run->pending;
            if (yes)
                run->anyYes = true;
            if (error && !run->error)
                run->error = error;
            // Read under the same mutex that guards waiterGone, so a success is either seen by the
            // waiter or passed to lateYes, not lost between the two.
            if (run->waiterGone && yes)
                late = run->lateYes;
        }
        run->finished.notify_all();
        if (late)
            late();
    }).detach();
}

std::atomic<int> g_answer{No};
std::once_flag g_probed;

void SetYes()
{
    g_answer = Yes;
}

} // namespace

IsCompanyNetwork Internal::RunProbes(const ProbeTargets& targets, std::chrono::milliseconds bound, void (*lateYes)())
{
    auto run = std::make_shared<ProbeRun>();
    run->lateYes = lateYes;
    // All domains share one probe, so 2 hosts and 3 domains give 3. The count must be complete
    // before the first Start, because a quick probe decrements it at once.
    run->pending = static_cast<int>(targets.hosts.size()) + (targets.domains.empty() ? 0 : 1);
    for (const std::string& host : targets.hosts)
        Start(run, [host, port = targets.port] { return ProbeHost(host, port); });
    if (!targets.domains.empty())
        Start(run, [domains = targets.domains] { return ProbeNames(domains); });

    std::unique_lock lock(run->mutex);
    run->finished.wait_for(lock, bound, [&] { return run->pending == 0; });
    run->waiterGone = true;
    // An exception stored by now wins over a Yes from another probe.
    if (run->error)
        std::rethrow_exception(run->error);
    return run->anyYes ? Yes : No;
}

Internal::ProbeTargets Internal::DeploymentTargets()
{
    ProbeTargets targets;
    targets.hosts = Deployment::CompanyServerHosts();
    targets.domains = StartupTables::CompanyNetworkDomains;
    return targets;
}

IsCompanyNetwork IsOnCompanyNetwork()
{
    // A throw leaves the once-flag unset, so the next call probes again.
    std::call_once(g_probed, [] {
        // Stores Yes but never No: SetYes may already have run on a probe thread, and writing No
        // here would erase its answer.
        if (Internal::RunProbes(Internal::DeploymentTargets(), std::chrono::milliseconds(1500), &SetYes) == Yes)
            g_answer = Yes;
    });
    return static_cast<IsCompanyNetwork>(g_answer.load());
}

} // namespace Qyr::Oskel::Common::NetworkUtils

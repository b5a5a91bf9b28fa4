// The company-network probe over loopback: a listening port, a closed port and local names.

#include "Network/NetworkUtils.h"

#include <QCoreApplication>

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>

namespace NetworkUtilsTests {

using namespace Qyr::Oskel::Common::NetworkUtils;
using namespace std::chrono_literals;

namespace {

// A TCP listener on a free loopback port (the kernel completes connections to it).
class Listener {
public:
    Listener()
    {
        m_socket = ::socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        ::bind(m_socket, reinterpret_cast<sockaddr*>(&address), sizeof address);
        ::listen(m_socket, 8);
        socklen_t length = sizeof address;
        ::getsockname(m_socket, reinterpret_cast<sockaddr*>(&address), &length);
        m_port = ntohs(address.sin_port);
    }
    ~Listener() { ::close(m_socket); }
    Listener(const Listener&) = delete;
    Listener& operator=(const Listener&) = delete;

    std::uint16_t Port() const { return m_port; }

private:
    int m_socket = -1;
    std::uint16_t m_port = 0;
};

std::uint16_t ClosedPort()
{
    return Listener().Port();
}

class Probe : public testing::Test {
protected:
    static void SetUpTestSuite()
    {
        static int argc = 1;
        static char name[] = "Common_Network_tests";
        static char* argv[] = {name, nullptr};
        if (!QCoreApplication::instance())
            static QCoreApplication app(argc, argv);
    }
};

TEST_F(Probe, AcceptingHostAnswersYes)
{
    Listener server;
    Internal::ProbeTargets targets;
    targets.hosts = {"127.0.0.1", "127.0.0.1", "127.0.0.1"};
    targets.port = server.Port();
    EXPECT_EQ(Internal::RunProbes(targets, 5s), Yes);
}

TEST_F(Probe, NothingReachableAnswersNo)
{
    Internal::ProbeTargets targets;
    targets.hosts = {"127.0.0.1"};
    targets.port = ClosedPort();
    targets.domains = {"qyr-no-such-name.invalid"};
    const auto start = std::chrono::steady_clock::now();
    EXPECT_EQ(Internal::RunProbes(targets, 5s), No);
    EXPECT_LT(std::chrono::steady_clock::now() - start, 5s);
}

TEST_F(Probe, ResolvingNameAnswersYes)
{
    Internal::ProbeTargets targets;
    targets.port = ClosedPort();
    targets.hosts = {"127.0.0.1"};
    targets.domains = {"qyr-no-such-name.invalid", "localhost"};
    EXPECT_EQ(Internal::RunProbes(targets, 5s), Yes);
}

TEST_F(Probe, NoTargetsAnswersNoAtOnce)
{
    EXPECT_EQ(Internal::RunProbes(Internal::ProbeTargets{}, 5s), No);
}

// The first call answers within its bound and later calls give the cached answer at once; this
// build names no targets, so the answer is No.
TEST_F(Probe, CachedAnswer)
{
    const auto start = std::chrono::steady_clock::now();
    EXPECT_EQ(IsOnCompanyNetwork(), No);
    EXPECT_EQ(IsOnCompanyNetwork(), No);
    EXPECT_LT(std::chrono::steady_clock::now() - start, 2s);
}

} // namespace

} // namespace NetworkUtilsTests

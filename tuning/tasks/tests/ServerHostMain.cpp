// A small host for the server tests: starts the algorithm server through a proxy, with the
// configuration file named by its argument, writes "started" to its standard output once the
// start has returned (the server then sits in the host's job), and waits to be ended.
#include "server/PrismoServerProxy.h"

#include <win32text.h>

#include <cstdio>
#include <exception>

#include <unistd.h>

int main(int argc, char** argv)
{
    if (argc < 2)
        return 2;
    try {
        Qyr::Prismo::Infra::PrismoServerProxy::SetConfigurationFile(Win32Text::FromUtf8(argv[1]));
        Qyr::Prismo::Infra::PrismoServerProxy proxy(L"ServerHost");
        proxy.StartServer();
        std::fputs("started\n", stdout);
        std::fflush(stdout);
    } catch (const std::exception& e) {
        std::fprintf(stderr, "%s\n", e.what());
        return 1;
    }
    for (;;)
        ::pause();
}

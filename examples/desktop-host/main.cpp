// The desktop host: the shell started the way the desktop application starts it.
//   qyr-desktop-host [--force-launch] [--demo-close-after-handover] [file names...]
// A second start without --force-launch hands its arguments to the running instance and ends.

#include "DesktopHost.h"

#include <Diagnostics/Handler.h>

int main(int argc, char** argv)
{
    DesktopHostDemo::DesktopHost::EnableOpenGlContextSharing();
    DesktopHostDemo::DesktopHost host(argc, argv);
    Qyr::Oskel::Exception::Handler::SetFlags(Qyr::Oskel::Exception::GuardExecute |
                                             Qyr::Oskel::Exception::PrintExceptionInfo);
    return host.Run();
}

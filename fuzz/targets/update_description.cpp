// The update description the shell downloads from the update server ("Release.xml", content from
// the network), read by UpdateChecker::CheckUpdate as the update dialog runs it after a download:
// the fields are parsed and compared with the installed version's. Any content is a result
// (update or none), never an exception.

#include "FuzzSupport.h"

#include <UpdateChecker.h>

#include <QByteArray>
#include <QString>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    using namespace Qyr::Oskel::ShellLib;
    UpdateChecker checker;
    VersionInfo current;
    current.version = QStringLiteral("3.2.0.100");
    current.buildDate = QStringLiteral("2026-06-01");
    current.setupName = QStringLiteral("Setup.exe");
    checker.SetCurrentVersionInfo(current);
    checker.SetDescriptionContent(QByteArray(reinterpret_cast<const char*>(data), static_cast<int>(size)));
    checker.CheckUpdate();
    return 0;
}

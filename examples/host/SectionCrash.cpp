// Crash reports: with --crash the host installs the exception handler, faults inside
// Handler::Execute, and leaves a bug report and a dump in the dump folder; otherwise it only
// tells where they would go.
#include "DemoSection.h"

#include "Diagnostics/Handler.h"
#include "Diagnostics/MiniDumpGenerator.h"
#include "Strings/StringConversion.h"

#include <atomic>
#include <cstdint>
#include <iostream>

// Named, not anonymous: the sections are compiled together in unity batches.
namespace SectionCrash {

using namespace Qyr::Oskel::Exception;
using Qyr::Oskel::Conversion::String;

volatile std::uintptr_t g_unmappedAddress = 0x20;
std::atomic<int> g_sink{0};

// The work item that goes wrong: it reads memory that is not there.
__attribute__((noinline)) void ReadFromBrokenDetectorTable()
{
    g_sink = *reinterpret_cast<volatile int*>(g_unmappedAddress);
}

int Run(const QyrHost::Options& options)
{
    QyrHost::Heading("Crash reports");
    const std::string folder = String::ToUtf8(MiniDumpGenerator::GetDumpDirectory());
    const std::string name = String::ToUtf8(MiniDumpGenerator::GetTaggedDumpFileName());
    // The reports land in the run's own folder (its temporary folder), never in the user's files.
    QyrHost::Checks check;
    const std::string run = QyrHost::RunFolder().string() + "/";
    check.That("the dump folder lies in the run's folder", folder.rfind(run, 0) == 0, folder);
    if (!options.crash) {
        QyrHost::Line("bug reports and dumps would go to " + folder);
        QyrHost::Line("run with --crash to fault inside Handler::Execute and leave them there");
        return check.Result();
    }
    QyrHost::Line("installing the exception handler (reports, guarded Execute, exception info on stderr)");
    Handler::SetFlags(EnableReports | GuardExecute | RecordLastException | PrintExceptionInfo);
    Handler::Initialize();
    QyrHost::Line("faulting inside Handler::Execute now; afterwards read:");
    QyrHost::Line("  bug report: " + folder + "/" + name + ".txt");
    QyrHost::Line("  dump:       " + folder + "/" + name + "_standard.dmp");
    QyrHost::Line("  log:        " + folder + "/LogGenerationReport_<day>_<month>_<year>.txt");
    std::cout << std::flush;
    Handler::Execute(ReadFromBrokenDetectorTable);
    QyrHost::Line("not reached: a memory fault ends the process after its report");
    return 1;
}

// Last, so that every other section has run before the host crashes.
QyrHost::RegisterSection reg(10000, "crash", Run);

} // namespace SectionCrash

// The tuning product's alignment save and rollback on the simulated instrument server: the
// optics-alignments facade is built through the plug-in's factory from the server's alignments
// object; its content and sections are read, the intensity preset and the image-shift-to-beam-
// shift matrix changed, and the saved content written back. Both values are printed back at
// their originals, with the settling-time keys the changes recorded.
#include "DemoSection.h"
#include "HostSettlingKeys.h"

#include "Base/FactoryRows.h"
#include "Core/FacadeLog.h"
#include "LatencyLib/Records.h"

#include <InstrumentServer/InstrumentServer.h>
#include <InstrumentServer/OpticsObjects.h>
#include <Keelson/Logging.h>
#include <win32testing.h>

#include <mutex>
#include <sstream>

namespace HostOpticsAlignments {

using namespace Qyr::Tem::Kelvo;
namespace Server = Qyr::InstrumentServer;

// An exception makes the result 1 whatever the checks have counted; without one, the recorded
// checks decide it. A failed check does not end the run by itself.
int Run(const QyrHost::Options&)
{
    QyrHost::Heading("Optics alignments: the tuning product's save and rollback");
    // The registry root and the scratch folder are declared first, so they are destroyed last,
    // after the server has been uninstalled and logging reset at the end of the function.
    Win32Testing::ScopedRegistryRoot registry;
    Win32Testing::ScratchFolder scratch;
    const std::string log = scratch / "optics.log";
    Logging::SetLogFile(std::wstring(log.begin(), log.end()));
    Server::Reset();
    Server::Install(scratch / "Server");
    int result = 0;
    QyrHost::Checks check;
    try {
        auto keys = std::make_shared<QyrHost::SettlingKeyList>();
        ATL::CComPtr<IUnknown> server;
        // Attach adopts the returned pointer without an AddRef, so the reference that comes with
        // it is the one this pointer later gives back. A plain assignment would add a second
        // count.
        server.Attach(Server::NewOpticsAlignments());
        std::shared_ptr<IOpticsAlignments> alignments =
            Factory::MakeChecked<Base::OpticsAlignments>(Qyr::MtaComPtr<IUnknown>(server.p), keys);
        // The section gives up its own pointer here; every later read and write goes through the
        // facade.
        server.Release();
        QyrHost::Line(std::string("content transfer supported: ") + (alignments->IsGetSetContentSupported() ? "yes" : "no"));

        // 1. Save: the content and its sections.
        const std::wstring content = alignments->GetContent();
        // SetContent takes the content together with its section list, so both have to be read
        // before anything is changed.
        const std::vector<std::wstring> sections = alignments->GetSections();
        std::string names;
        for (const auto& section : sections)
            names += (names.empty() ? "" : ", ") + QyrHost::Narrow(section);
        QyrHost::Line("saved " + std::to_string(content.size()) + " characters of content in the sections " + names);
        // These two values are kept apart from the content, so the rollback can be judged by value
        // and not just by its text.
        const double preset = alignments->GetIntensityPreset();
        const Types::Matrix2x3 matrix = alignments->GetImageShiftToBeamShiftConversionMatrix();
        QyrHost::Line("intensity preset " + ValueToString(preset) + ", image shift to beam shift " + ValueToString(matrix));

        // 2. The alignment task changes values.
        alignments->SetIntensityPreset(preset + 0.25);
        // The new matrix has to differ from the saved one, otherwise the rollback comparison would
        // prove nothing. The same six numbers are repeated in the check below and must be changed
        // with it.
        alignments->SetImageShiftToBeamShiftConversionMatrix({1.2, 0.0, 0.05, 0.0, 1.2, -0.05});
        QyrHost::Line("changed: intensity preset " + ValueToString(alignments->GetIntensityPreset()) + ", image shift to beam shift " +
                      ValueToString(alignments->GetImageShiftToBeamShiftConversionMatrix()));
        check.Equal("the intensity preset as changed", preset + 0.25, alignments->GetIntensityPreset());
        check.That("the matrix as changed", alignments->GetImageShiftToBeamShiftConversionMatrix() == Types::Matrix2x3{1.2, 0.0, 0.05, 0.0, 1.2, -0.05},
                   ValueToString(alignments->GetImageShiftToBeamShiftConversionMatrix()));

        // 3. The load failed: roll back with the saved content.
        alignments->SetContent(content, sections);
        // Both values are read again through the facade, so the comparison covers what was written
        // back and not the copies held here.
        const double restoredPreset = alignments->GetIntensityPreset();
        const Types::Matrix2x3 restoredMatrix = alignments->GetImageShiftToBeamShiftConversionMatrix();
        QyrHost::Line("rolled back: intensity preset " + ValueToString(restoredPreset) + ", image shift to beam shift " +
                      ValueToString(restoredMatrix));
        // The comparison uses == with no tolerance, so the rollback must give back the very same
        // numbers.
        QyrHost::Line(std::string("both at their originals: ") + (restoredPreset == preset && restoredMatrix == matrix ? "yes" : "no"));
        check.Equal("the intensity preset rolled back", preset, restoredPreset);
        check.That("the matrix rolled back", restoredMatrix == matrix, ValueToString(restoredMatrix));
        check.Equal("the content after the roll-back", QyrHost::Narrow(content), QyrHost::Narrow(alignments->GetContent()));
        check.That("the saved content has sections", !sections.empty());
        for (const auto& key : keys->Keys())
            QyrHost::Line("settling-time key recorded: " + key);
    } catch (const std::exception& e) {
        QyrHost::Line(std::string("failed: ") + e.what());
        result = 1;
    }
    // This stands after the catch, so it runs on both paths. The facade and the key list are local
    // to the try block and have already been let go by then.
    Server::Uninstall();
    Server::Reset();
    Logging::ResetConfiguration();
    return result != 0 ? result : check.Result();
}

// The constructor of this namespace-scope object registers Run under its name during static
// initialization, so no other code has to name the function.
const QyrHost::RegisterSection opticsAlignmentsSectionRegistration(86, "optics-alignments", Run);

} // namespace HostOpticsAlignments

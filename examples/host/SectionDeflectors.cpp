// The deflectors on the simulated instrument server, through the plug-in's instrument, the column,
// the optics and its deflector collection: the beam shift set and the raw shift read back; a beam
// DC alignment read and set on an alignments object with only the base form and on one with the
// layered form; the scan rotation correction; one AC hardware correction of a switch index
// changed, handed back and read again; and the settling-time keys the changes recorded.
#include "DemoSection.h"
#include "HostSettlingKeys.h"

#include "Base/DcDeflectors.h"
#include "Base/Instrument.h"
#include "Kelvo/Optics.h"
#include "Core/FacadeLog.h"
#include "LatencyLib/Records.h"

#include <InstrumentServer/InstrumentServer.h>
#include <Keelson/Logging.h>
#include <RaskInstrumentLib/RaskInstrumentLib.h>
#include <RaskOpticsLib/RaskDeflectors.h>
#include <RaskOpticsLib/RaskLenses.h>
#include <RaskOpticsLib/RaskOpticsLib.h>
#include <win32testing.h>

#include <mutex>

namespace HostDeflectors {

using namespace Qyr::Tem::Kelvo;
namespace Server = Qyr::InstrumentServer;
namespace OpticsServer = Qyr::Tem::Rask4::Com::RaskOpticsLib;

// The server's beam DC deflector, as the plug-in's collection reaches it, for a facade that records
// into the key list.
ATL::CComPtr<IUnknown> ServerBeamDeflector()
{
    return MultiThreadedApartment::GetInstance()->Invoke([] {
        namespace InstrumentLib = Qyr::Tem::Rask4::Com::RaskInstrumentLib;
        ATL::CComPtr<InstrumentLib::IInstrument4Connection> connection;
        Qyr::ThrowIfFailed(CoCreateInstance(InstrumentLib::CLSID_Instrument4Connection, nullptr, 23,
                                            __uuidof(InstrumentLib::IInstrument4Connection), reinterpret_cast<void**>(&connection)));
        ATL::CComPtr<IUnknown> instrument, column, optics, collection, deflector;
        Qyr::ThrowIfFailed(connection->Connect());
        Qyr::ThrowIfFailed(connection->GetInstrument(&instrument));
        Qyr::ThrowIfFailed(Base::RequireAs<InstrumentLib::IInstrument>(instrument)->GetColumn(&column));
        Qyr::ThrowIfFailed(Base::RequireAs<OpticsServer::IColumnAccess>(column)->GetOptics(&optics));
        Qyr::ThrowIfFailed(Base::RequireAs<OpticsServer::IOpticsOperations>(optics)->GetDeflectorCollection(&collection));
        Qyr::ThrowIfFailed(Base::RequireAs<OpticsServer::IDeflectorCollection>(collection)->GetDeflector(0, &deflector));
        return deflector;
    });
}

int Run(const QyrHost::Options&)
{
    QyrHost::Heading("Deflectors: beam shift, beam alignments, scan rotation correction and AC hardware corrections");
    Win32Testing::ScopedRegistryRoot registry;
    Win32Testing::ScratchFolder scratch;
    const std::string log = scratch / "deflectors.log";
    Logging::SetLogFile(std::wstring(log.begin(), log.end()));
    Server::Reset();
    Server::Install(scratch / "Server");
    int result = 0;
    try {
        auto keys = std::make_shared<QyrHost::SettlingKeyList>();
        auto instrument = Base::Instrument::GetInstance();
        IOptics& optics = instrument->GetColumn().GetOptics();
        IDeflectorCollection& deflectors = optics.GetDeflectors();
        IBeamDcDeflector& beam = deflectors.GetBeamDcDeflector();
        // The same server deflector with a settling-time manager of its own, to show the keys.
        Base::BeamDcDeflector recorded(ServerBeamDeflector().p, keys);

        // 1. The beam shift, and the raw shift it gives with the alignment's shift.
        recorded.SetShift({2e-7, -1e-7});
        QyrHost::Line("beam shift " + ValueToString(beam.GetShift()) + ", alignment shift " + ValueToString(beam.GetAlignments()->GetShift()) +
                      ", raw shift " + ValueToString(beam.GetRawShift()));

        // 2. A beam alignment on the layered form, then on an alignments object with the base form only.
        auto layered = recorded.GetAlignments();
        layered->SetTilt({1e-3, 2e-3});
        QyrHost::Line("layered form: alignment tilt " + ValueToString(layered->GetTilt()));
        Server::DropInterface("BeamDeflectorAlignments", __uuidof(OpticsServer::IBeamDeflectorAlignmentsLayered));
        Server::DropInterface("BeamDeflectorAlignments", __uuidof(OpticsServer::IBeamDeflectorAlignmentsExtended));
        auto baseOnly = recorded.GetAlignments();
        const auto before = baseOnly->GetTilt();
        baseOnly->SetTilt({-1e-3, 0.5e-3});
        QyrHost::Line("base form: alignment tilt " + ValueToString(before) + " set to " + ValueToString(baseOnly->GetTilt()) +
                      ", raw tilt now " + ValueToString(beam.GetRawTilt()));

        // 3. The scan rotation correction follows the column's scan rotation.
        instrument->GetColumn().SetScanRotation(0.3);
        const double correction = deflectors.GetBeamAcDeflector().GetAlignments()->GetScanRotationCorrection();
        QyrHost::Line("scan rotation 0.3 rad: scan rotation correction " + ValueToString(correction));

        // 4. One AC hardware correction of a switch index: changed, handed back, read again.
        IAcDeflectorHardwareCorrection& hardware = optics.GetAlignments().GetStemBeamHardwareCorrection();
        const std::uint32_t index = hardware.GetCurrentCoarseAttenuatorSwitchIndex();
        auto data = hardware.GetCorrectionsForSpecificCoarseAttenuatorSwitchIndex(index);
        const double old = data->GetCorrectionValue(AcDeflector::LowerYFrame);
        data->SetCorrectionValue(AcDeflector::LowerYFrame, old + 0.25);
        hardware.SetCorrectionsForSpecificCoarseAttenuatorSwitchIndex(index, data);
        const double read = hardware.GetCorrectionsForSpecificCoarseAttenuatorSwitchIndex(index)->GetCorrectionValue(AcDeflector::LowerYFrame);
        QyrHost::Line("switch index " + std::to_string(index) + " (range " + std::to_string(hardware.GetMinimumCoarseAttenuatorSwitchIndex()) + "-" +
                      std::to_string(hardware.GetMaximumCoarseAttenuatorSwitchIndex()) + "): LowerYFrame " + ValueToString(old) + " -> " +
                      ValueToString(read));
        if (read != old + 0.25 || !(baseOnly->GetTilt() == Types::Vector2<double>{-1e-3, 0.5e-3}))
            result = 1;

        // 5. The settling-time keys.
        for (const auto& key : keys->Keys())
            QyrHost::Line("settling-time key recorded: " + key);
    } catch (const std::exception& e) {
        QyrHost::Line(std::string("failed: ") + e.what());
        result = 1;
    }
    Server::Uninstall();
    Server::Reset();
    Logging::ResetConfiguration();
    return result;
}

const QyrHost::RegisterSection deflectorsSectionRegistration(89, "deflectors", Run);

} // namespace HostDeflectors

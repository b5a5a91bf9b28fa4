// The deflectors on the simulated instrument server, through the plug-in's instrument, the column,
// the optics and its deflector collection: the beam shift set and the raw shift read back; a beam
// DC alignment read and set on an alignments object with only the base form and on one with the
// layered form; the scan rotation correction; one AC hardware correction of a switch index
// changed, handed back and read again; and the settling-time keys the changes recorded.
#include "DemoSection.h"
#include "HostInstrumentChecks.h"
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
    QyrHost::Checks check;
    using Vector = Types::Vector2<double>;
    try {
        auto keys = std::make_shared<QyrHost::SettlingKeyList>();
        auto instrument = Base::Instrument::GetInstance();
        IOptics& optics = instrument->GetColumn().GetOptics();
        IDeflectorCollection& deflectors = optics.GetDeflectors();
        IBeamDcDeflector& beam = deflectors.GetBeamDcDeflector();
        // The same server deflector with a settling-time manager of its own, to show the keys.
        Base::BeamDcDeflector recorded(ServerBeamDeflector().p, keys);

        // 1. The beam shift, and the raw shift it gives with the alignment's shift: the server's
        // raw shift is the user shift plus the alignment's shift.
        const Vector alignmentShift{5e-8, 2e-8};
        beam.GetAlignments()->SetShift(alignmentShift);
        recorded.SetShift({2e-7, -1e-7});
        QyrHost::Line("beam shift " + ValueToString(beam.GetShift()) + ", alignment shift " + ValueToString(beam.GetAlignments()->GetShift()) +
                      ", raw shift " + ValueToString(beam.GetRawShift()));
        QyrHost::NearVector(check, "beam shift read back", Vector{2e-7, -1e-7}, beam.GetShift(), 1e-15);
        QyrHost::NearVector(check, "alignment shift read back", alignmentShift, beam.GetAlignments()->GetShift(), 1e-15);
        QyrHost::NearVector(check, "raw shift (shift + alignment shift)", Vector{2.5e-7, -0.8e-7}, beam.GetRawShift(), 1e-15);

        // 2. A beam alignment on the layered form, then on an alignments object with the base form
        // only; both forms reach the one set of values, and the raw tilt is the dark-field beam
        // tilt plus the alignment's tilt.
        beam.SetDarkFieldBeamTilt({2e-4, -1e-4});
        auto layered = recorded.GetAlignments();
        layered->SetTilt({1e-3, 2e-3});
        QyrHost::Line("layered form: alignment tilt " + ValueToString(layered->GetTilt()));
        QyrHost::NearVector(check, "layered form: alignment tilt read back", Vector{1e-3, 2e-3}, layered->GetTilt(), 1e-15);
        Server::DropInterface("BeamDeflectorAlignments", __uuidof(OpticsServer::IBeamDeflectorAlignmentsLayered));
        Server::DropInterface("BeamDeflectorAlignments", __uuidof(OpticsServer::IBeamDeflectorAlignmentsExtended));
        auto baseOnly = recorded.GetAlignments();
        const auto before = baseOnly->GetTilt();
        baseOnly->SetTilt({-1e-3, 0.5e-3});
        QyrHost::Line("base form: alignment tilt " + ValueToString(before) + " set to " + ValueToString(baseOnly->GetTilt()) +
                      ", raw tilt now " + ValueToString(beam.GetRawTilt()));
        QyrHost::NearVector(check, "base form: the tilt the layered form set", Vector{1e-3, 2e-3}, before, 1e-15);
        QyrHost::NearVector(check, "base form: alignment tilt read back", Vector{-1e-3, 0.5e-3}, baseOnly->GetTilt(), 1e-15);
        QyrHost::NearVector(check, "raw tilt (dark-field tilt + alignment tilt)", Vector{-8e-4, 4e-4}, beam.GetRawTilt(), 1e-15);

        // 3. The scan rotation correction undoes the column's scan rotation (the server's offset is 0).
        instrument->GetColumn().SetScanRotation(0.3);
        const double correction = deflectors.GetBeamAcDeflector().GetAlignments()->GetScanRotationCorrection();
        QyrHost::Line("scan rotation 0.3 rad: scan rotation correction " + ValueToString(correction));
        check.Near("scan rotation correction at a scan rotation of 0.3 rad", -0.3, correction, 1e-12);

        // 4. One AC hardware correction of a switch index: changed, handed back, read again. The
        // server's indices run 0 to 5, the present one is 2, and correction v of index k starts at
        // k + v/10.
        IAcDeflectorHardwareCorrection& hardware = optics.GetAlignments().GetStemBeamHardwareCorrection();
        const std::uint32_t index = hardware.GetCurrentCoarseAttenuatorSwitchIndex();
        check.Equal("present switch index", std::uint32_t{2}, index);
        check.Equal("minimum switch index", std::uint32_t{0}, hardware.GetMinimumCoarseAttenuatorSwitchIndex());
        check.Equal("maximum switch index", std::uint32_t{5}, hardware.GetMaximumCoarseAttenuatorSwitchIndex());
        auto data = hardware.GetCorrectionsForSpecificCoarseAttenuatorSwitchIndex(index);
        const double old = data->GetCorrectionValue(AcDeflector::LowerYFrame);
        check.Near("LowerYFrame of switch index 2 at first", 2.7, old, 1e-12);
        data->SetCorrectionValue(AcDeflector::LowerYFrame, old + 0.25);
        check.Near("LowerYFrame on the server before the data is handed back", old,
                   hardware.GetCorrectionsForSpecificCoarseAttenuatorSwitchIndex(index)->GetCorrectionValue(AcDeflector::LowerYFrame), 1e-12);
        hardware.SetCorrectionsForSpecificCoarseAttenuatorSwitchIndex(index, data);
        auto after = hardware.GetCorrectionsForSpecificCoarseAttenuatorSwitchIndex(index);
        const double read = after->GetCorrectionValue(AcDeflector::LowerYFrame);
        QyrHost::Line("switch index " + std::to_string(index) + " (range " + std::to_string(hardware.GetMinimumCoarseAttenuatorSwitchIndex()) + "-" +
                      std::to_string(hardware.GetMaximumCoarseAttenuatorSwitchIndex()) + "): LowerYFrame " + ValueToString(old) + " -> " +
                      ValueToString(read));
        check.Near("LowerYFrame of switch index 2 after handing it back", 2.95, read, 1e-12);
        check.Near("UpperXLine of switch index 2 (not changed)", 2.0, after->GetCorrectionValue(AcDeflector::UpperXLine), 1e-12);
        check.Near("LowerYFrame of switch index 3 (another index)", 3.7,
                   hardware.GetCorrectionsForSpecificCoarseAttenuatorSwitchIndex(3)->GetCorrectionValue(AcDeflector::LowerYFrame), 1e-12);
        // An index beyond the maximum is refused (E_INVALIDARG with the server's text), reading and
        // writing, and nothing changes.
        const std::string outside = "The switch index is outside the coarse attenuator's range.";
        const std::string refusal = QyrHost::Refused(check, "reading the corrections of switch index 6", {"80070057", outside},
                                                     [&] { hardware.GetCorrectionsForSpecificCoarseAttenuatorSwitchIndex(6); });
        QyrHost::Line("switch index 6: refused (" + refusal + ")");
        QyrHost::Refused(check, "writing the corrections of switch index 6", {"80070057", outside},
                         [&] { hardware.SetCorrectionsForSpecificCoarseAttenuatorSwitchIndex(6, data); });
        check.Near("LowerYFrame of switch index 5 after the refusals", 5.7,
                   hardware.GetCorrectionsForSpecificCoarseAttenuatorSwitchIndex(5)->GetCorrectionValue(AcDeflector::LowerYFrame), 1e-12);

        // 5. The settling-time keys: one per change made through the recording facades (the
        // shift, then the alignment tilt in each form), named as the settling-time configuration
        // (Kelvo.LatencyLib.Configuration.*.xml) names the operations.
        std::string recordedKeys;
        for (const auto& key : keys->Keys()) {
            QyrHost::Line("settling-time key recorded: " + key);
            recordedKeys += (recordedKeys.empty() ? "" : ", ") + key;
        }
        check.Equal("settling-time keys recorded", std::string("SetUserBeamShift, SetAlignBeamTilt, SetAlignBeamTilt"), recordedKeys);
    } catch (const std::exception& e) {
        QyrHost::Line(std::string("failed: ") + e.what());
        check.That("the section ran to its end", false, e.what());
    }
    Server::Uninstall();
    Server::Reset();
    Logging::ResetConfiguration();
    return check.Result();
}

const QyrHost::RegisterSection deflectorsSectionRegistration(89, "deflectors", Run);

} // namespace HostDeflectors

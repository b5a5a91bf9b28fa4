// The column's optics on the simulated instrument server, reached as clients reach it: the
// instrument, its column, the optics. The intensity and the image beam shift are set and read
// back (a refused intensity leaves it), the objective lens's Cs and Cc are printed at 200 kV from a
// 7.6 server (the plug-in's tables) and a 7.7 server (the server's own values, also at 300 kV), and
// the settling-time keys the changes recorded are listed after a normalization. A magnification is
// chosen from the present column mode's collection and read back. The raw values are checked
// against the column's fixed calibration, the magnification against the server's table, the
// coefficients against the table and the server's rule.
#include "DemoSection.h"
#include "HostInstrumentChecks.h"
#include "HostSettlingKeys.h"

#include "Base/Instrument.h"
#include "Base/Normalization.h"
#include "Base/Optics.h"
#include "Core/FacadeLog.h"
#include "LatencyLib/Records.h"

#include <InstrumentServer/InstrumentServer.h>
#include <RaskInstrumentLib/RaskInstrumentLib.h>
#include <RaskOpticsLib/RaskOpticsLib.h>
#include <Keelson/Logging.h>
#include <win32testing.h>

#include <mutex>
#include <utility>
#include <sstream>

namespace HostOptics {

using namespace Qyr::Tem::Kelvo;
namespace Server = Qyr::InstrumentServer;

// Cs and Cc (metres) the objective lens's properties report on a server of `version`, printed.
std::pair<double, double> PrintCoefficients(Server::ServerVersion version, const char* name)
{
    Server::SetServerVersion(version);
    auto instrument = Base::Instrument::GetInstance();
    auto& properties = instrument->GetColumn().GetOptics().GetLenses().GetObjectiveLens().GetLensProperties();
    const double cs = properties.GetSphericalAberrationCoefficient();
    const double cc = properties.GetChromaticAberrationCoefficient();
    std::ostringstream text;
    text << name << ": Cs " << cs * 1e3 << " mm, Cc " << cc * 1e3 << " mm";
    QyrHost::Line(text.str());
    return {cs, cc};
}

// The server's optics object, reached as the column reaches it.
ATL::CComPtr<IUnknown> ServerOptics()
{
    return MultiThreadedApartment::GetInstance()->Invoke([] {
        namespace InstrumentLib = Qyr::Tem::Rask4::Com::RaskInstrumentLib;
        ATL::CComPtr<InstrumentLib::IInstrument4Connection> connection;
        Qyr::ThrowIfFailed(CoCreateInstance(InstrumentLib::CLSID_Instrument4Connection, nullptr, 23,
                                            __uuidof(InstrumentLib::IInstrument4Connection), reinterpret_cast<void**>(&connection)));
        ATL::CComPtr<IUnknown> instrument, column, optics;
        Qyr::ThrowIfFailed(connection->Connect());
        Qyr::ThrowIfFailed(connection->GetInstrument(&instrument));
        Qyr::ThrowIfFailed(Base::RequireAs<InstrumentLib::IInstrument>(instrument)->GetColumn(&column));
        Qyr::ThrowIfFailed(Base::RequireAs<Qyr::Tem::Rask4::Com::RaskOpticsLib::IColumnAccess>(column)->GetOptics(&optics));
        return optics;
    });
}

// The server's normalization object, as the column control hands it out.
ATL::CComPtr<IUnknown> ServerNormalization()
{
    return MultiThreadedApartment::GetInstance()->Invoke([] {
        namespace InstrumentLib = Qyr::Tem::Rask4::Com::RaskInstrumentLib;
        namespace OpticsServer = Qyr::Tem::Rask4::Com::RaskOpticsLib;
        ATL::CComPtr<InstrumentLib::IInstrument4Connection> connection;
        Qyr::ThrowIfFailed(CoCreateInstance(InstrumentLib::CLSID_Instrument4Connection, nullptr, 23,
                                            __uuidof(InstrumentLib::IInstrument4Connection), reinterpret_cast<void**>(&connection)));
        ATL::CComPtr<IUnknown> instrument, column, control, normalization;
        Qyr::ThrowIfFailed(connection->Connect());
        Qyr::ThrowIfFailed(connection->GetInstrument(&instrument));
        Qyr::ThrowIfFailed(Base::RequireAs<InstrumentLib::IInstrument>(instrument)->GetColumn(&column));
        Qyr::ThrowIfFailed(Base::RequireAs<OpticsServer::IColumnAccess>(column)->GetControl(&control));
        Qyr::ThrowIfFailed(Base::RequireAs<OpticsServer::IColumnControl>(control)->GetNormalization(&normalization));
        return normalization;
    });
}

int Run(const QyrHost::Options&)
{
    QyrHost::Heading("Optics: beam settings, lenses and the objective lens's Cs and Cc");
    Win32Testing::ScopedRegistryRoot registry;
    Win32Testing::ScratchFolder scratch;
    const std::string log = scratch / "optics.log";
    Logging::SetLogFile(std::wstring(log.begin(), log.end()));
    Server::Reset();
    Server::Install(scratch / "Server");
    QyrHost::Checks check;
    using Vector = Types::Vector2<double>;
    try {
        auto keys = std::make_shared<QyrHost::SettlingKeyList>();
        {
            auto instrument = Base::Instrument::GetInstance();
            IColumn& column = instrument->GetColumn();
            // 1. The intensity and the image beam shift through the column's optics, read back. The
            // raw shift is the calibrated one through the column's fixed calibration
            // M = [[1e6, 5e4], [-5e4, 1e6]].
            IOptics& optics = column.GetOptics();
            optics.SetIntensity(0.4);
            optics.SetImageBeamShift({2e-7, -1e-7});
            const auto shift = optics.GetImageBeamShift();
            QyrHost::Line("intensity " + ValueToString(optics.GetIntensity()) + ", image beam shift " + ValueToString(shift) +
                          ", raw " + ValueToString(optics.GetRawImageBeamShift()));
            check.Near("intensity read back", 0.4, optics.GetIntensity(), 1e-15);
            QyrHost::NearVector(check, "image beam shift read back", Vector{2e-7, -1e-7}, shift, 1e-18);
            QyrHost::NearVector(check, "raw image beam shift (M x shift)", Vector{1e6 * 2e-7 + 5e4 * -1e-7, -5e4 * 2e-7 + 1e6 * -1e-7},
                                optics.GetRawImageBeamShift(), 1e-12);
            // An intensity beyond 0 to 1 is refused with the server's reason, and the intensity stays.
            const std::string refusal = QyrHost::Refused(check, "an intensity of 1.5", {"80070057", "The intensity lies outside 0 to 1."},
                                                         [&] { optics.SetIntensity(1.5); });
            QyrHost::Line("intensity 1.5: refused (" + refusal + ")");
            check.Near("intensity after the refused one", 0.4, optics.GetIntensity(), 1e-15);
            // A magnification from the present mode's collection, set and read back: the server's
            // HM table (11 steps); the display value is the nominal one over the viewing screen, x 1.25.
            auto magnifications = optics.GetMagnifications(column.GetMode());
            const auto table = std::get<std::vector<double>>(Server::Get("Optics.Magnifications.HM"));
            check.Equal("magnifications in the present (HM) mode", std::size_t{11}, magnifications->Count());
            check.Equal("steps of the server's HM table", std::size_t{11}, table.size());
            if (magnifications->Count() > 2 && table.size() > 2) {
                optics.SetMagnification((*magnifications)[2]);
                const auto present = optics.GetMagnification();
                QyrHost::Line("magnifications in this mode " + std::to_string(magnifications->Count()) + "; set the third: nominal " +
                              ValueToString(present->GetNominalMagnification()) + ", display " + ValueToString(present->GetDisplayValue()));
                check.Near("nominal magnification of the third step", table[2], present->GetNominalMagnification(), 1e-9);
                check.Near("display value of the third step (nominal x 1.25)", table[2] * 1.25, present->GetDisplayValue(), 1e-9);
                check.Equal("the server's present magnification step", std::int32_t{2}, std::get<std::int32_t>(Server::Get("Optics.MagnificationIndex")));
            }
            // The lenses: output 0.1 x the lens's identifier (C2 is 1); a three-condenser column has C3.
            QyrHost::Line("lenses: C2 output " + ValueToString(optics.GetLenses().GetC2Lens().GetOutputValue()) + ", C3 available " +
                          (optics.GetLenses().IsC3LensAvailable() ? "yes" : "no"));
            check.Near("C2 output value", 0.1, optics.GetLenses().GetC2Lens().GetOutputValue(), 1e-15);
            check.Equal("C3 available on a three-condenser column", true, optics.GetLenses().IsC3LensAvailable());

            // An optics with a settling-time manager of its own shows the keys its changes record.
            // The raw tilt is the calibrated one through M = [[500, 20], [-20, 500]].
            Base::Optics recorded(ServerOptics().p, instrument.get(), keys);
            recorded.SetIntensity(0.5);
            recorded.SetImageBeamTilt({1e-3, 0});
            recorded.SetIlluminatedAreaDiameter(2e-6);
            check.Near("intensity set through the second optics, read through the column's", 0.5, optics.GetIntensity(), 1e-15);
            QyrHost::NearVector(check, "image beam tilt read back", Vector{1e-3, 0}, optics.GetImageBeamTilt(), 1e-18);
            QyrHost::NearVector(check, "raw image beam tilt (M x tilt)", Vector{0.5, -0.02}, optics.GetRawImageBeamTilt(), 1e-12);
            check.Near("illuminated area diameter read back (m)", 2e-6, optics.GetIlluminatedAreaDiameter(), 1e-18);

            // A normalization of the condenser and then of all lenses, with its own manager too:
            // the server runs lens groups 1 (condenser) and 6 (all) in that order.
            Base::Normalization normalization(ServerNormalization().p, keys);
            normalization.Execute({Normalization::Condenser, Normalization::All});
            std::string groups;
            const auto executed = std::get<std::vector<double>>(Server::Get("Normalization.Executed"));
            for (const double group : executed)
                groups += (groups.empty() ? "" : ", ") + ValueToString(group);
            QyrHost::Line("normalized lens groups (server's record): " + groups);
            check.Equal("normalized lens groups (server's record)", std::string("1, 6"), groups);
        }
        // 2. Cs and Cc at 200 kV: the plug-in's built-in table for the lens type (1.57 and 1.80 mm
        // at 200 kV) on 7.6, the server's values on 7.7 (1.31 and 1.46 mm at 200 kV; at 300 kV
        // Cc x 1.25 and Cs x 0.95 by the simulated column's rule).
        Base::Instrument::GetInstance()->GetColumn().GetSource().SetHighVoltageAsync(200000.0);   // the value set follows at once
        const auto tables = PrintCoefficients(Server::ServerVersion::V7_6, "7.6 server (built-in tables)");
        check.Near("Cs from the built-in table at 200 kV (m)", 0.00157, tables.first, 1e-12);
        check.Near("Cc from the built-in table at 200 kV (m)", 0.0018, tables.second, 1e-12);
        const auto own = PrintCoefficients(Server::ServerVersion::V7_7, "7.7 server (the server's values)");
        check.Near("Cs from the server at 200 kV (m)", 0.00131, own.first, 1e-12);
        check.Near("Cc from the server at 200 kV (m)", 0.00146, own.second, 1e-12);
        Base::Instrument::GetInstance()->GetColumn().GetSource().SetHighVoltageAsync(300000.0);
        const auto at300 = PrintCoefficients(Server::ServerVersion::V7_7, "7.7 server at 300 kV");
        check.Near("Cs from the server at 300 kV (m)", 0.00131 * 0.95, at300.first, 1e-12);
        check.Near("Cc from the server at 300 kV (m)", 0.00146 * 1.25, at300.second, 1e-12);

        // 3. The settling-time keys: one per change through the recording optics and
        // normalization, in order.
        std::string recordedKeys;
        for (const auto& key : keys->Keys()) {
            QyrHost::Line("settling-time key recorded: " + key);
            recordedKeys += (recordedKeys.empty() ? "" : ", ") + key;
        }
        check.Equal("settling-time keys recorded", std::string("SetIntensity, SetImageBeamTilt, SetIlluminatedAreaDiameter, ExecuteNormalization"),
                    recordedKeys);
    } catch (const std::exception& e) {
        QyrHost::Line(std::string("failed: ") + e.what());
        check.That("the section ran to its end", false, e.what());
    }
    Server::Uninstall();
    Server::Reset();
    Logging::ResetConfiguration();
    return check.Result();
}

const QyrHost::RegisterSection opticsSectionRegistration(87, "optics", Run);

} // namespace HostOptics

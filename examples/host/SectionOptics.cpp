// The column's optics on the simulated instrument server, reached as clients reach it: the
// instrument, its column, the optics. The intensity and the image beam shift are set and read
// back, the objective lens's Cs and Cc are printed at 200 kV from a 7.6 server (the plug-in's
// tables) and a 7.7 server (the server's own values), and the settling-time keys the changes
// recorded are listed after a normalization. A magnification is chosen from the present column
// mode's collection and read back.
#include "DemoSection.h"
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
#include <sstream>

namespace HostOptics {

using namespace Qyr::Tem::Kelvo;
namespace Server = Qyr::InstrumentServer;

void PrintCoefficients(Server::ServerVersion version, const char* name)
{
    Server::SetServerVersion(version);
    auto instrument = Base::Instrument::GetInstance();
    auto& properties = instrument->GetColumn().GetOptics().GetLenses().GetObjectiveLens().GetLensProperties();
    std::ostringstream text;
    text << name << ": Cs " << properties.GetSphericalAberrationCoefficient() * 1e3 << " mm, Cc "
         << properties.GetChromaticAberrationCoefficient() * 1e3 << " mm";
    QyrHost::Line(text.str());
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
    int result = 0;
    try {
        auto keys = std::make_shared<QyrHost::SettlingKeyList>();
        {
            auto instrument = Base::Instrument::GetInstance();
            IColumn& column = instrument->GetColumn();
            // 1. The intensity and the image beam shift through the column's optics, read back.
            IOptics& optics = column.GetOptics();
            optics.SetIntensity(0.4);
            optics.SetImageBeamShift({2e-7, -1e-7});
            const auto shift = optics.GetImageBeamShift();
            QyrHost::Line("intensity " + ValueToString(optics.GetIntensity()) + ", image beam shift " + ValueToString(shift) +
                          ", raw " + ValueToString(optics.GetRawImageBeamShift()));
            if (optics.GetIntensity() != 0.4 || !(shift == Types::Vector2<double>{2e-7, -1e-7}))
                result = 1;
            // A magnification from the present mode's collection, set and read back.
            auto magnifications = optics.GetMagnifications(column.GetMode());
            if (magnifications->Count() > 2) {
                optics.SetMagnification((*magnifications)[2]);
                const auto present = optics.GetMagnification();
                QyrHost::Line("magnifications in this mode " + std::to_string(magnifications->Count()) + "; set the third: nominal " +
                              ValueToString(present->GetNominalMagnification()) + ", display " + ValueToString(present->GetDisplayValue()));
                if (present->GetNominalMagnification() != (*magnifications)[2]->GetNominalMagnification())
                    result = 1;
            } else {
                result = 1;
            }
            QyrHost::Line("lenses: C2 output " + ValueToString(optics.GetLenses().GetC2Lens().GetOutputValue()) + ", C3 available " +
                          (optics.GetLenses().IsC3LensAvailable() ? "yes" : "no"));

            // An optics with a settling-time manager of its own shows the keys its changes record.
            Base::Optics recorded(ServerOptics().p, instrument.get(), keys);
            recorded.SetIntensity(0.5);
            recorded.SetImageBeamTilt({1e-3, 0});
            recorded.SetIlluminatedAreaDiameter(2e-6);

            // A normalization of the condenser and then of all lenses, with its own manager too.
            Base::Normalization normalization(ServerNormalization().p, keys);
            normalization.Execute({Normalization::Condenser, Normalization::All});
            std::string groups;
            const auto executed = std::get<std::vector<double>>(Server::Get("Normalization.Executed"));
            for (const double group : executed)
                groups += (groups.empty() ? "" : ", ") + ValueToString(group);
            QyrHost::Line("normalized lens groups (server's record): " + groups);
        }
        // 2. Cs and Cc at 200 kV: the tables on 7.6, the server on 7.7.
        Server::Set("Source.HighTension", 200000.0);
        PrintCoefficients(Server::ServerVersion::V7_6, "7.6 server (built-in tables)");
        PrintCoefficients(Server::ServerVersion::V7_7, "7.7 server (the server's values)");

        // 3. The settling-time keys.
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

const QyrHost::RegisterSection opticsSectionRegistration(87, "optics", Run);

} // namespace HostOptics

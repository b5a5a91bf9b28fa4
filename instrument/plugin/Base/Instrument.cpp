// The instrument root.
#include "Base/Instrument.h"
#include "Base/FegRegisters.h"
#include "Base/Column.h"
#include "Base/Configuration.h"
#include "Base/FactoryRows.h"
#include "LatencyLib/TimeManager.h"
#include "Simulator/SimulatorManager.h"

#include <Keelson/TypeNames.h>
#include <RaskAcquisitionLib/RaskAcquisitionLib.h>
#include <RaskInstrumentLib/RaskInstrumentLib.h>

#include <array>

namespace Server = Qyr::Tem::Rask4::Com::RaskInstrumentLib;
namespace Acquisition = Qyr::Tem::Rask4::Com::RaskAcquisitionLib;

namespace Qyr::Tem::Kelvo::Base {

namespace InstrumentDetail {
std::mutex InstrumentInstanceMutex;
std::weak_ptr<Instrument> TheInstrument;

template <size_t N>
std::string KeywordOf(std::int32_t value, const std::array<const char*, N>& texts)
{
    return value >= 0 && static_cast<size_t>(value) < N ? texts[static_cast<size_t>(value)] : "?";
}

std::wstring Widen(const std::string& text) { return std::wstring(text.begin(), text.end()); }
} // namespace InstrumentDetail

std::string ToLatencyKeyword(ProductFamily value)
{
    return InstrumentDetail::KeywordOf(value, std::array{"Pyrrin", "Colosk", "Morvath"});
}
std::string ToLatencyKeyword(LensType value)
{
    return InstrumentDetail::KeywordOf(value, std::array{"SuperPairon", "XPairon", "CryoPairon", "UltraPairon", "AsXPairon",
                                                         "BioPairon", "Pairon", "Steepline", "APairon", "AnalyticalSuperPairon",
                                                         "SPPairon", "SuperPairon_Prime"});
}
std::string ToLatencyKeyword(CondenserLensSystem value)
{
    return InstrumentDetail::KeywordOf(value, std::array{"Unknown", "TwoCondenserLenses", "ThreeCondenserLenses"});
}
std::string ToLatencyKeyword(SourceType value) { return InstrumentDetail::KeywordOf(value, std::array{"Thermionic", "FieldEmission"}); }
std::string ToLatencyKeyword(FieldEmissionSourceType value) { return InstrumentDetail::KeywordOf(value, std::array{"SFEG", "QFEG"}); }
std::string ToLatencyKeyword(EmitterType value) { return InstrumentDetail::KeywordOf(value, std::array{"Tungsten", "Lab6"}); }

std::shared_ptr<Instrument> Instrument::GetInstance()
{
    std::lock_guard lock(InstrumentDetail::InstrumentInstanceMutex);
    if (auto existing = InstrumentDetail::TheInstrument.lock())
        return existing;
    auto created = std::make_shared<Instrument>(Token{});
    InstrumentDetail::TheInstrument = created;
    return created;
}

Instrument::Instrument(Token)
{
    const wchar_t* const name = L"Qyr::Tem::Kelvo::Base::Instrument::Instrument";
    try {
        ScopedLog log(name);
        Connect();
    } catch (...) {
        HandleException(name, true);
    }
}

void Instrument::Connect()
{
    ScopedLog log(L"Qyr::Tem::Kelvo::Base::Instrument::Connect");
    MultiThreadedApartment::GetInstance()->Invoke([this] {
        m_acquisitionConnection.CoCreateInstance(Server::CLSID_AcquisitionConnection, nullptr, 23);
        auto acquisition = RequireAs<Server::IAcquisitionConnection>(m_acquisitionConnection.Get());
        CallComMethod(acquisition.p, &Server::IAcquisitionConnection::Connect);
        m_connection.CoCreateInstance(Server::CLSID_Instrument4Connection, nullptr, 23);
        auto connection = RequireAs<Server::IInstrument4Connection>(m_connection.Get());
        CallComMethod(connection.p, &Server::IInstrument4Connection::Connect);
        m_serverInstrument = GetObject(connection.p, &Server::IInstrument4Connection::GetInstrument);
    });
}

Instrument::~Instrument()
{
    const wchar_t* const name = L"Qyr::Tem::Kelvo::Base::Instrument::~Instrument";
    try {
        ScopedLog log(name);
        m_serverInstrument.ReleaseOnApartment();
        m_connection.ReleaseOnApartment();
    } catch (...) {
        HandleException(name, false);
    }
}

IColumn& Instrument::GetColumn()
{
    return RunFacade(L"Qyr::Tem::Kelvo::Base::Instrument::GetColumn", [this]() -> IColumn& {
        return m_column.Get([this] {
            auto server = RequireAs<Server::IInstrument>(m_serverInstrument.Get());
            return Factory::Create<Column>(GetObject(server.p, &Server::IInstrument::GetColumn), static_cast<IInstrument*>(this));
        });
    });
}

ICalibrations& Instrument::GetCalibrations()
{
    return RunFacade(L"Qyr::Tem::Kelvo::Base::Instrument::GetCalibrations", [this]() -> ICalibrations& {
        return m_calibrations.Get([this] {
            auto server = RequireAs<Server::IInstrument>(m_serverInstrument.Get());
            return Factory::MakeChecked<Calibrations>(GetObject(server.p, &Server::IInstrument::GetCalibrations),
                                                      static_cast<IInstrument*>(this));
        });
    });
}

IDetectors& Instrument::GetDetectors()
{
    return RunFacade(L"Qyr::Tem::Kelvo::Base::Instrument::GetDetectors", [this]() -> IDetectors& {
        return m_detectors.Get([this] {
            auto server = RequireAs<Server::IInstrument>(m_serverInstrument.Get());
            auto acquisition = RequireAs<Server::IAcquisitionConnection>(m_acquisitionConnection.Get());
            return Factory::Create<Detectors>(GetObject(server.p, &Server::IInstrument::GetDetectors),
                                              GetObject(server.p, &Server::IInstrument::GetDetectors2),
                                              GetObject(acquisition.p, &Server::IAcquisitionConnection::GetObjectCollection),
                                              static_cast<IInstrument*>(this));
        });
    });
}

ICmosProtector& Instrument::GetCmosProtector()
{
    return RunFacade(L"Qyr::Tem::Kelvo::Base::Instrument::GetCmosProtector", [this]() -> ICmosProtector& {
        return m_cmosProtector.Get([this] {
            auto server = RequireAs<Server::IInstrument>(m_serverInstrument.Get());
            auto object = GetObject(server.p, &Server::IInstrument::GetCmosProtector);
            auto protector = RequireAs<Acquisition::ICmosProtector>(object.Get());
            return std::make_shared<CmosProtector>(protector.p);
        });
    });
}

IConfiguration& Instrument::GetConfiguration()
{
    return RunFacade(L"Qyr::Tem::Kelvo::Base::Instrument::GetConfiguration", [this]() -> IConfiguration& {
        return m_configuration.Get([this] { return Factory::Create<Configuration>(m_serverInstrument, static_cast<IInstrument*>(this)); });
    });
}

IVacuum& Instrument::GetVacuum()
{
    return RunFacade(L"Qyr::Tem::Kelvo::Base::Instrument::GetVacuum", [this]() -> IVacuum& {
        return m_vacuum.Get([this] { return Factory::MakeChecked<Vacuum>(m_serverInstrument, GetLatencyManager()); });
    });
}

IFegRegisters& Instrument::GetFegRegisters()
{
    const wchar_t* const name = L"Qyr::Tem::Kelvo::Base::Instrument::GetFegRegisters";
    try {
        ScopedLog log(name);
        // On the caller's thread: the store's construction waits for the component to connect.
        return m_fegRegisters.Get([this] { return Factory::Create<FegRegisters>(static_cast<IInstrument*>(this)); });
    } catch (...) {
        HandleException(name, true);
        throw;
    }
}

namespace InstrumentDetail {
// A presence query: asks the server while the member is empty, builds the child when the server
// hands out an object, and answers whether the member is filled.
template <typename T, typename Cache, typename Getter>
bool HasUnit(Cache& cache, IUnknown* serverInstrument, Getter getter)
{
    return cache.TryFill([&]() -> std::shared_ptr<T> {
        auto server = RequireAs<Server::IInstrument>(serverInstrument);
        auto object = GetObject(server.p, getter);
        if (!object)
            return nullptr;
        return Factory::MakeChecked<T>(object);
    });
}
} // namespace InstrumentDetail

bool Instrument::HasScan()
{
    return RunFacade(L"Qyr::Tem::Kelvo::Base::Instrument::HasScan",
                     [this] { return InstrumentDetail::HasUnit<Scan>(m_scan, m_serverInstrument.Get(), &Server::IInstrument::GetScan); });
}

bool Instrument::HasEnergyFilter()
{
    return RunFacade(L"Qyr::Tem::Kelvo::Base::Instrument::HasEnergyFilter", [this] {
        return InstrumentDetail::HasUnit<EnergyFilter>(m_energyFilter, m_serverInstrument.Get(), &Server::IInstrument::GetEnergyFilter);
    });
}

bool Instrument::HasAutoloader()
{
    return RunFacade(L"Qyr::Tem::Kelvo::Base::Instrument::HasAutoloader", [this] {
        return InstrumentDetail::HasUnit<Autoloader>(m_autoloader, m_serverInstrument.Get(), &Server::IInstrument::GetAutoloader);
    });
}

IScan& Instrument::GetScan()
{
    const wchar_t* const name = L"Qyr::Tem::Kelvo::Base::Instrument::GetScan";
    try {
        ScopedLog log(name);
        if (!static_cast<IInstrument*>(this)->HasScan())
            throw KelvoException("This instrument has no scan engine (STEM)");
        return m_scan.Value();
    } catch (...) {
        HandleException(name, true);
        throw;
    }
}

IEnergyFilter& Instrument::GetEnergyFilter()
{
    const wchar_t* const name = L"Qyr::Tem::Kelvo::Base::Instrument::GetEnergyFilter";
    try {
        ScopedLog log(name);
        if (!static_cast<IInstrument*>(this)->HasEnergyFilter())
            throw KelvoException("This instrument has no energy filter");
        return m_energyFilter.Value();
    } catch (...) {
        HandleException(name, true);
        throw;
    }
}

IAutoloader& Instrument::GetAutoloader()
{
    if (!static_cast<IInstrument*>(this)->HasAutoloader())
        throw KelvoException("This instrument has no auto loader");
    return m_autoloader.Value();
}

bool Instrument::IsConnected()
{
    return RunFacade(L"Qyr::Tem::Kelvo::Base::Instrument::IsConnected", [this] {
        auto connection = RequireAs<Server::IInstrument4Connection>(m_connection.Get());
        VARIANT_BOOL connected = VARIANT_FALSE;
        CallComMethod(connection.p, &Server::IInstrument4Connection::IsConnected, &connected);
        return connected != 0;
    });
}

ISimulation& Instrument::GetSimulation()
{
    return m_simulation.Get([] { return Simulator::CreateSimulatorManager(); });
}

bool Instrument::AlwaysTrue() { return true; }

std::shared_ptr<LatencyLib::ITimeManager> Instrument::GetLatencyManager()
{
    const wchar_t* const name = L"Qyr::Tem::Kelvo::Base::Instrument::GetLatencyManager";
    try {
        ScopedLog log(name);
        std::shared_ptr<LatencyLib::ITimeManager> manager;
        {
            std::lock_guard lock(m_latencyMutex);
            if (!m_latencyManager)
                m_latencyManager = std::make_shared<LatencyLib::TimeManager>();
            manager = m_latencyManager;
            if (m_registration != Registration::None)
                return manager;
            m_registration = Registration::Running;
        }
        // Registered outside the lock: the column and configuration built on the way ask for the
        // manager again, from worker threads, and receive it.
        try {
            IInstrument& self = *this;
            IColumn& column = self.GetColumn();
            IConfiguration& configuration = self.GetConfiguration();
            RegisterConfigurationToLatencyManager(configuration, column);
        } catch (...) {
            std::lock_guard lock(m_latencyMutex);
            m_registration = Registration::None;
            throw;
        }
        std::lock_guard lock(m_latencyMutex);
        m_registration = Registration::Done;
        return manager;
    } catch (...) {
        HandleException(name, true);
        throw;
    }
}

void Instrument::RegisterConfigurationToLatencyManager(IConfiguration& configuration, IColumn& column)
{
    const wchar_t* const name = L"Qyr::Tem::Kelvo::Base::Instrument::RegisterConfigurationToLatencyManager";
    try {
        ScopedLog log(name);
        using InstrumentDetail::Widen;
        std::shared_ptr<LatencyLib::ITimeManager> manager;
        {
            std::lock_guard lock(m_latencyMutex);
            manager = m_latencyManager;
        }
        manager->LoadConfiguration(Widen(ToLatencyKeyword(configuration.GetProductFamily())));
        manager->AddState(Widen(ToLatencyKeyword(configuration.GetLensType())));
        manager->AddState(Widen(ToLatencyKeyword(configuration.GetCondenserLensSystem())));
        ISource& source = column.GetSource();
        const SourceType type = source.GetType();
        manager->AddState(Widen(ToLatencyKeyword(type)));
        if (type == FieldEmission)
            manager->AddState(Widen(ToLatencyKeyword(configuration.GetFieldEmissionSourceType())));
        else
            manager->AddState(Widen(ToLatencyKeyword(source.GetThermionicSource().GetEmitterType())));
        manager->AddState(L"ProductVersion_" + Widen(configuration.GetProductVersion()));
    } catch (...) {
        HandleException(name, true);
        throw;
    }
}

} // namespace Qyr::Tem::Kelvo::Base

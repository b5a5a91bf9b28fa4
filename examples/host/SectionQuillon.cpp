// Data-services activity logging: a store installed in a scratch folder, the parent execution
// through the host's configurator, a session with the instrument configuration, a tuning run
// with its result event, and what the store holds afterwards.
#include "DemoSection.h"

#include <Keelson/Logging.h>
#include <Qyr/Prismo/Infra/Logging/Logger.h>
#include <Qyr/Prismo/Infra/RdLogging/Factory.h>
#include <Qyr/Prismo/Unmanaged/RdLoggingConfigurator.h>
#include <Recordia/RecordiaTest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>

#include <dlfcn.h>
#include <unistd.h>

// Named, not anonymous: the sections are compiled together in unity batches.
namespace SectionQuillon {

namespace fs = std::filesystem;
namespace RT = Qyr::Recordia::Testing;

std::string Short(const std::string& id)
{
    return id.empty() ? std::string("(none)") : id.substr(0, 8);
}

std::string KindName(Qyr::Recordia::Types::ParameterKind kind)
{
    switch (kind) {
    case Qyr::Recordia::Types::ParameterKind::String: return "text";
    case Qyr::Recordia::Types::ParameterKind::Int: return "integer";
    case Qyr::Recordia::Types::ParameterKind::Double: return "double";
    case Qyr::Recordia::Types::ParameterKind::Boolean: return "boolean";
    }
    return "?";
}

int Run(const QyrHost::Options&)
{
    QyrHost::Heading("Data-services activity logging (Quillon over the data-services stand-in)");
    std::string scratchPattern = (fs::temp_directory_path() / "qyr-host-quillon-XXXXXX").string();
    fs::path scratch = mkdtemp(scratchPattern.data());
    if (!std::getenv("QYR_REGISTRY_ROOT"))
        setenv("QYR_REGISTRY_ROOT", (scratch / "registry").c_str(), 1);   // never the user's own registry
    fs::path previous = fs::current_path();
    int result = 0;
    QyrHost::Checks check;
    try {
        // 1. The installation record, "Qwil.config", the activity definitions and the
        //    instrument-configuration document, in the scratch folder, which is the current folder.
        RT::Install(scratch.string());
        RT::WriteQwilConfig(scratch.string(), "recordia.sqlite");
        RT::WriteActivityFile((scratch / "activities.xml").string(), {{"TuneZeroLossPeakTask", "1.0"}, {"AutoFunction", "1.0"}});
        std::ofstream(scratch / "instrument_QuarryAutoTuning.xml")
            << "<InstrumentConfiguration><EnergyFilter>integrated</EnergyFilter></InstrumentConfiguration>\n";
        fs::current_path(scratch);
        QyrHost::Line("installed a data-services store in " + scratch.string());
        // The tuning product logs to a text file; the instrument client the session asks for the
        // instrument configuration makes the platform's logging follow it.
        Qyr::Prismo::Infra::Logging::SetLogWriter(
            std::make_shared<Qyr::Prismo::Infra::Logging::TextLogWriter>((scratch / "prismo.log").wstring()));

        // 2. The host's configurator, found by its plain name as a host binding by name would.
        using Export = void (*)(std::shared_ptr<Qyr::Prismo::Unmanaged::IRdLoggingConfigurator>*);
        auto get = reinterpret_cast<Export>(dlsym(RTLD_DEFAULT, "GetRdLogingConfigurator"));
        if (!get)
            throw std::runtime_error("GetRdLogingConfigurator not found");
        std::shared_ptr<Qyr::Prismo::Unmanaged::IRdLoggingConfigurator> configurator;
        get(&configurator);
        std::string parent = configurator->SetParentActivityExec("Example host", "", "", "");
        QyrHost::Line("parent execution " + Short(parent));

        // 3.-5. A session with the instrument configuration, one tuning run and its result event.
        auto logging = Qyr::Prismo::Infra::RdLogging::IFactory::CreateRdLogging("instrument_QuarryAutoTuning.xml");
        std::string run = logging->CreateActivityExecution("TuneZeroLossPeakTask", "TuneZeroLossPeakTask",
                                                           "Perform Tune Zero Loss Peak activity");
        logging->CreateEvent("TuneZLPResults");
        logging->AddEventParameter("TuneZLPResults", "Success", true);
        logging->AddEventParameter("TuneZLPResults", "ZlpShift", 1.5);
        logging->SaveEvent("TuneZLPResults", run);
        logging->CompleteActivityExecution(run);

        // 6. What the store holds.
        std::string storeFile = RT::CurrentStorePath();
        RT::StoreReader store(storeFile);
        for (const auto& s : store.Sessions())
            QyrHost::Line("session " + Short(s.Id) + " began " + s.BeganAt + (s.CredentialsGiven ? " (credentials given)" : ""));
        for (const auto& c : store.Configurations())
            QyrHost::Line("configuration " + Short(c.Id) + ": maker \"" + c.Texts[2] + "\", host \"" + c.Texts[3] +
                          "\", product id \"" + c.Texts[4] + "\", kind \"" + c.Texts[5] + "\", family \"" + c.Texts[6] + "\"");
        for (const auto& e : store.Executions())
            QyrHost::Line("execution " + Short(e.Id) + " \"" + e.ActivityName + "\" \"" + e.Description + "\" status " +
                          std::to_string(e.Status) + ", root marker " + std::to_string(e.RootMarker) + ", parent " + Short(e.ParentId));
        for (const auto& e : store.Events()) {
            std::ostringstream line;
            line << "event \"" << e.Name << "\" of execution " << Short(e.ExecutionId) << ":";
            for (const auto& p : e.Parameters)
                line << ' ' << p.Name << " = " << p.Text << " (" << KindName(p.Kind) << ")";
            QyrHost::Line(line.str());
        }
        QyrHost::Line("the store is " + storeFile + " (any SQLite client opens it)");

        // What this section wrote, read back from the store: a session each for the configurator
        // and the logging made here, one run under the parent execution, its event with the two
        // parameters as given.
        check.Equal("sessions", std::size_t{2}, store.Sessions().size());
        const auto executions = store.Executions();
        bool runFound = false, parentFound = false;
        for (const auto& e : executions) {
            parentFound = parentFound || e.Id == parent;
            if (e.Id == run) {
                runFound = true;
                check.Equal("the run's activity", std::string("TuneZeroLossPeakTask"), e.ActivityName);
                check.Equal("the run's description", std::string("Perform Tune Zero Loss Peak activity"), e.Description);
                check.Equal("the run's parent", parent, e.ParentId);
            }
        }
        check.That("the parent execution is stored", parentFound, Short(parent));
        check.That("the run is stored", runFound, Short(run));
        const auto events = store.Events();
        check.Equal("events", std::size_t{1}, events.size());
        if (!events.empty()) {
            check.Equal("the event's name", std::string("TuneZLPResults"), events[0].Name);
            check.Equal("the event's execution", run, events[0].ExecutionId);
            std::map<std::string, std::string> parameters;
            for (const auto& p : events[0].Parameters)
                parameters[p.Name] = p.Text + " (" + KindName(p.Kind) + ")";
            check.Equal("the Success parameter", std::string("true (boolean)"), parameters["Success"]);
            check.Equal("the ZlpShift parameter", std::string("1.5 (double)"), parameters["ZlpShift"]);
        }
    } catch (const std::exception& e) {
        QyrHost::Line(std::string("failed: ") + e.what());
        result = 1;
    }
    fs::current_path(previous);
    Qyr::Prismo::Infra::Logging::SetLogWriter(nullptr);
    Qyr::Tem::Kelvo::Logging::ResetConfiguration();
    return result != 0 ? result : check.Result();
}

const QyrHost::RegisterSection quillonSectionRegistration(86, "quillon", Run);

} // namespace SectionQuillon

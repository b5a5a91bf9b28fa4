#include "CommandLineParser.h"

#include "ShellLoggers.h"

#include <Options/ApplicationOptions.h>

#include <boost/log/sources/record_ostream.hpp>

#include <algorithm>
#include <stdexcept>

namespace Qyr::Oskel::ShellLib {

namespace CommandLineTable {

using Flag = bool Common::ApplicationOptions::*;

struct Row {
    ICommandLineParser::CommandLineOptionId id;
    const char* name;
    const char* description;   // empty: hidden from the help text
    Flag flag;                 // null: the option sets no flag
};

using O = Common::ApplicationOptions;
using Id = ICommandLineParser;

// The option table: identifier, name, description, the flag it sets.
const Row Rows[] = {
    {Id::OptionOffline, "offline", "Starts in offline mode.", &O::Offline},
    {Id::OptionProfiling, "profiling", "", &O::Profiling},
    {Id::OptionPause, "pause", "", &O::Pause},
    {Id::OptionInspectUi, "inspect-ui", "", &O::InspectUi},
    {Id::OptionUfInLumivo, "ufinlumivo", "", &O::UfInLumivo},
    {Id::OptionUfSwSync, "ufswsync", "", &O::UfSwSync},
    {Id::OptionTrivane, "trivane", "", &O::Trivane},
    {Id::OptionSimulation, "simulation", "", &O::Simulation},
    {Id::OptionHideExpPanel, "hideExpPanel", "", &O::HideExperimentPanel},
    {Id::OptionForceLaunch, "force-launch",
     "Creates a new Lumivo instance instead of reusing an already open Lumivo.", &O::ForceLaunch},
    {Id::OptionSikuliRun, "sikuliRun", "", &O::SikuliRun},
    {Id::OptionTemSubArea, "temsubarea", "", &O::TemSubArea},
    {Id::OptionLineDrift, "linedrift", "", &O::LineDrift},
    {Id::OptionPixlet, "pixlet", "", &O::Pixlet},
    {Id::OptionAcqOverlay, "acqoverlay", "", &O::AcquisitionOverlay},
    {Id::OptionQmlPeakor, "qmlPeakor", "", &O::QmlPeakor},
    {Id::OptionBatchAcquisition, "batchAcquisition", "", &O::BatchAcquisition},
    {Id::OptionExperimentFile, "experimentFile", "The experiment filename to load.", nullptr},
    {Id::OptionSpectrumProfile, "spectrumProfile", "", &O::SpectrumProfile},
    {Id::OptionVemraVD, "vemraVD", "", &O::VemraVirtualDetector},
    {Id::OptionAlign, "align", "", &O::Align},
    {Id::OptionCapabilities, "capabilities", "", &O::Capabilities},
    {Id::OptionForceAnalytics, "forceAnalytics", "", &O::ForceAnalytics},
    {Id::OptionForceUpdate, "forceUpdate", "", &O::ForceUpdate},
    {Id::OptionProhibitDisplays, "prohibitDisplays", "", &O::ProhibitDisplays},
    {Id::OptionMagCal, "magcal", "", &O::MagnificationCalibration},
    {Id::OptionFftFiltering, "fftFiltering", "", &O::FftFiltering},
    {Id::OptionDorelCC, "dorelCC", "", &O::DorelCC},
    {Id::OptionEdsCalibrationControl, "edsCalibrationControl", "", &O::EdsCalibrationControl},
    {Id::OptionLowDose, "lowdose", "", &O::LowDose},
};

const Row* FindRow(ICommandLineParser::CommandLineOptionId id)
{
    for (const Row& row : Rows) {
        if (row.id == id)
            return &row;
    }
    return nullptr;
}

} // namespace CommandLineTable

ICommandLineParser::ICommandLineParser() = default;
ICommandLineParser::ICommandLineParser(const ICommandLineParser&) = default;
ICommandLineParser& ICommandLineParser::operator=(const ICommandLineParser&) = default;
ICommandLineParser::~ICommandLineParser() = default;

const std::map<ICommandLineParser::CommandLineOptionId, QCommandLineOption> CommandLineParser::AllCommandLineOptions =
    CommandLineParser::CreateAllCommandLineOptions();

std::map<ICommandLineParser::CommandLineOptionId, QCommandLineOption> CommandLineParser::CreateAllCommandLineOptions()
{
    std::map<CommandLineOptionId, QCommandLineOption> options;
    for (const auto& row : CommandLineTable::Rows) {
        const QString name = QString::fromUtf8(row.name);
        if (*row.description)
            options.emplace(row.id, QCommandLineOption(name, QString::fromUtf8(row.description), QString(), QString()));
        else
            options.emplace(row.id, QCommandLineOption(name));
    }
    for (auto& [id, option] : options) {
        if (option.description().isEmpty())
            option.setFlags(option.flags() | QCommandLineOption::HiddenFromHelp);
    }
    return options;
}

CommandLineParser::CommandLineParser(std::vector<CommandLineOptionId> acceptedOptions)
    : m_acceptedOptions(std::move(acceptedOptions)),
      m_helpOption(m_parser.addHelpOption()),
      m_versionOption(m_parser.addVersionOption())
{
    for (const CommandLineOptionId id : m_acceptedOptions) {
        auto it = AllCommandLineOptions.find(id);
        if (it == AllCommandLineOptions.end())
            throw std::out_of_range("invalid map<K, T> key");
        if (id == OptionExperimentFile)
            m_parser.addPositionalArgument(QStringLiteral("filename"), it->second.description(), QString());
        else
            m_parser.addOption(it->second);
    }
}

CommandLineParser::~CommandLineParser() = default;

void CommandLineParser::Initialize()
{
    m_parser.setSingleDashWordOptionMode(QCommandLineParser::ParseAsLongOptions);
}

ICommandLineParser::CommandLineParseResult CommandLineParser::Parse(Common::ApplicationOptions& options,
                                                                    const QStringList& arguments)
{
    m_parser.setSingleDashWordOptionMode(QCommandLineParser::ParseAsLongOptions);
    return Read(options, arguments);
}

QString CommandLineParser::helpText() const
{
    return m_parser.helpText();
}

ICommandLineParser::CommandLineParseResult CommandLineParser::Read(Common::ApplicationOptions& options,
                                                                   const QStringList& arguments)
{
    if (!m_parser.parse(arguments)) {
        BOOST_LOG_SEV(ShellLibLogger(), Logger::warning)
            << "Error parsing command-line: " << m_parser.errorText().toStdString();
    }
    if (m_parser.isSet(m_helpOption))
        return HelpRequested;
    if (m_parser.isSet(m_versionOption))
        return VersionRequested;

    for (const auto& entry : AllCommandLineOptions) {
        if (std::find(m_acceptedOptions.begin(), m_acceptedOptions.end(), entry.first) != m_acceptedOptions.end())
            SetOption(entry, options);
    }
    options.PositionalArguments = m_parser.positionalArguments();
    for (const QString& name : m_parser.unknownOptionNames())
        options.UnknownOptions.push_back(name.toStdWString());
    for (const QString& name : m_parser.optionNames())
        options.GivenOptions.push_back(L"--" + name.toStdWString());
    return Ok;
}

void CommandLineParser::SetOption(const std::pair<const CommandLineOptionId, QCommandLineOption>& entry,
                                  Common::ApplicationOptions& options)
{
    const CommandLineTable::Row* row = CommandLineTable::FindRow(entry.first);
    if (!row || !row->flag) {
        // (The experiment file is the positional argument: Qt does not know it as an option.)
        BOOST_LOG_SEV(ShellLibLogger(), Logger::warning)
            << "Setting unsupported command line option ID: " << static_cast<int>(entry.first);
        return;
    }
    options.*(row->flag) = m_parser.isSet(entry.second);
}

} // namespace Qyr::Oskel::ShellLib

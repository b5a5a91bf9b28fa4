#pragma once
// The desktop application's command line: a fixed table of options, of which the host accepts
// some by identifier. Parsing fills ApplicationOptions (one flag per option, the file names, the
// unknown and the given option names) and reports help and version requests to the caller.

#include "ShellLibExport.h"

#include <QCommandLineOption>
#include <QCommandLineParser>
#include <QStringList>

#include <cstdint>
#include <map>
#include <utility>
#include <vector>

namespace Qyr::Oskel::Common {
struct ApplicationOptions;
}

namespace Qyr::Oskel::ShellLib {

class SHELLLIB_EXPORT ICommandLineParser {
public:
    // Parse gives Ok, VersionRequested or HelpRequested; callers treat Error like a help request.
    enum CommandLineParseResult { Ok = 0, Error = 1, VersionRequested = 2, HelpRequested = 3 };

    // 15 and 26 are not used.
    enum CommandLineOptionId : std::int32_t {
        OptionOffline = 0,
        OptionProfiling = 1,
        OptionPause = 2,
        OptionInspectUi = 3,
        OptionUfInLumivo = 4,
        OptionUfSwSync = 5,
        OptionTrivane = 6,
        OptionSimulation = 7,
        OptionHideExpPanel = 8,
        OptionForceLaunch = 9,
        OptionSikuliRun = 10,
        OptionTemSubArea = 11,
        OptionLineDrift = 12,
        OptionPixlet = 13,
        OptionAcqOverlay = 14,
        OptionQmlPeakor = 16,
        OptionBatchAcquisition = 17,
        OptionExperimentFile = 18,
        OptionSpectrumProfile = 19,
        OptionVemraVD = 20,
        OptionAlign = 21,
        OptionCapabilities = 22,
        OptionForceAnalytics = 23,
        OptionForceUpdate = 24,
        OptionProhibitDisplays = 25,
        OptionMagCal = 27,
        OptionFftFiltering = 28,
        OptionDorelCC = 29,
        OptionEdsCalibrationControl = 30,
        OptionLowDose = 31,
    };

    ICommandLineParser();
    ICommandLineParser(const ICommandLineParser&);
    ICommandLineParser& operator=(const ICommandLineParser&);
    virtual ~ICommandLineParser();

    virtual CommandLineParseResult Parse(Common::ApplicationOptions& options, const QStringList& arguments) = 0;
    virtual QString helpText() const = 0;
};

class SHELLLIB_EXPORT CommandLineParser : public virtual ICommandLineParser {
public:
    // Throws std::out_of_range ("invalid map<K, T> key") for an identifier without an option.
    explicit CommandLineParser(std::vector<CommandLineOptionId> acceptedOptions);
    ~CommandLineParser() override;

    // The first argument is the program. Options written with one dash mean the same as with two.
    CommandLineParseResult Parse(Common::ApplicationOptions& options, const QStringList& arguments) override;
    // Usage, the visible options and the positional argument, in Qt's format.
    QString helpText() const override;

    // Every option by identifier, built once while the library loads.
    static const std::map<CommandLineOptionId, QCommandLineOption> AllCommandLineOptions;

private:
    void Initialize();
    CommandLineParseResult Read(Common::ApplicationOptions& options, const QStringList& arguments);
    void SetOption(const std::pair<const CommandLineOptionId, QCommandLineOption>& entry,
                   Common::ApplicationOptions& options);
    static std::map<CommandLineOptionId, QCommandLineOption> CreateAllCommandLineOptions();

    QCommandLineParser m_parser;
    std::vector<CommandLineOptionId> m_acceptedOptions;
    QCommandLineOption m_helpOption;
    QCommandLineOption m_versionOption;
};

} // namespace Qyr::Oskel::ShellLib

#pragma once
// The switches given on the application's command line, kept process-wide: the shell stores them
// once during start-up, any code reads them afterwards. Not locked: stored before readers start.

#include "CommonExport.h"

#include <QStringList>

#include <string>
#include <vector>

namespace Qyr::Oskel::Common {

struct COMMON_EXPORT ApplicationOptions {
    bool Offline = false;
    bool Pause = false;
    bool InspectUi = false;
    bool Profiling = false;
    bool UfInLumivo = false;
    bool UfSwSync = false;
    bool Trivane = false;
    bool HideExperimentPanel = false;
    bool ForceLaunch = false;
    bool SikuliRun = false;
    bool Simulation = false;
    bool TemSubArea = false;
    bool LineDrift = false;
    bool Pixlet = false;
    bool AcquisitionOverlay = false;
    bool QmlPeakor = false;
    bool BatchAcquisition = false;
    bool SpectrumProfile = false;
    bool VemraVirtualDetector = false;
    bool Align = false;
    bool Capabilities = false;
    bool ProhibitDisplays = false;
    bool ForceAnalytics = false;
    bool ForceUpdate = false;
    bool MagnificationCalibration = false;
    bool FftFiltering = false;
    bool DorelCC = false;
    bool EdsCalibrationControl = false;
    bool LowDose = false;
    QStringList PositionalArguments;
    std::vector<std::wstring> UnknownOptions;  // names without dashes
    std::vector<std::wstring> GivenOptions;    // recognised names with "--", in the order found

    ApplicationOptions();
    ApplicationOptions(const ApplicationOptions&);
    ApplicationOptions(ApplicationOptions&&) noexcept;
    ApplicationOptions& operator=(const ApplicationOptions&);
    ApplicationOptions& operator=(ApplicationOptions&&) noexcept;
    ~ApplicationOptions();

    static const ApplicationOptions& GetApplicationOptions();
    static void SetApplicationOptions(ApplicationOptions options);
};

} // namespace Qyr::Oskel::Common

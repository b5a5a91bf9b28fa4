// The zero-loss-peak adjustment task: the task object, its run and the energy-shift search.
#include "energy-filter/AdjustZeroLossPeakTask.h"

#include "energy-filter/BeamAfterRun.h"
#include "energy-filter/DiagnosticNumber.h"
#include "energy-filter/DriftTube.h"
#include "energy-filter/EnergyFilterSettingsRestorer.h"
#include "energy-filter/Preconditions.h"
#include "energy-filter/ScopedLog.h"
#include "energy-filter/Slit.h"

#include <Kelvo/Cameras.h>
#include <Kelvo/ColumnMode.h>
#include <Kelvo/EnergyFilterInterfaces.h>
#include <Kelvo/Interfaces.h>
#include <Kelvo/Vacuum.h>
#include <Qyr/Prismo/Tasks/Basic/CameraAcquisition.h>
#include <Qyr/Prismo/Tasks/Basic/ImageStatistics.h>
#include <Qyr/Prismo/Tasks/LogCategories.h>
#include <Qyr/Prismo/Tasks/TaskState.h>
#include <Qyr/Prismo/Unmanaged/MicroscopeImage.h>
#include <Qyr/Tem/Kelvo/IInstrumentControl.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <deque>
#include <iomanip>
#include <limits>
#include <locale>
#include <sstream>
#include <stdexcept>
#include <vector>

namespace Qyr::Prismo::Tasks::EnergyFilter {

namespace AdjustZeroLossPeakTaskDetail {

// Callers pass only the bare method name; the qualified prefix added here keeps the log entries of
// the whole task under one searchable path and one log category.
class TaskScopedLog : public ScopedLog {
public:
    explicit TaskScopedLog(const std::string& functionName)
        : ScopedLog(Categories::AdjustZeroLossPeakTask, "Qyr::Prismo::Tasks::EnergyFilter::AdjustZeroLossPeakTask::" + functionName)
    {
    }
};

// A number inside a reported message: fixed notation, six decimals, C locale.
std::string Fixed(double value)
{
    std::ostringstream stream;
    stream.imbue(std::locale::classic());
    stream << std::fixed << std::setprecision(6) << value;
    return stream.str();
}

// Turns each byte into one wide character and decodes no multi-byte encoding, so message texts
// should stay plain ASCII. The step through unsigned char keeps a byte such as 0xE9 at 0x00E9
// instead of sign-extending it.
std::wstring Widen(const std::string& text)
{
    std::wstring wide;
    wide.reserve(text.size());
    for (const char c : text)
        wide.push_back(static_cast<wchar_t>(static_cast<unsigned char>(c)));
    return wide;
}

// The integer part of a value in an image name, truncated toward zero.
std::string IntegerPart(double value)
{
    // Casting NaN or an infinity to an integer is undefined, so these values become "0" in an
    // image name.
    if (!std::isfinite(value))
        return "0";
    const double t = std::trunc(value);
    // The largest long long has no exact double and rounds up to 2^63, so the test must include
    // equality: a value equal to that double no longer fits the cast below. Values out of range
    // are clamped to the nearest limit.
    if (t >= static_cast<double>(std::numeric_limits<long long>::max()) || t <= static_cast<double>(std::numeric_limits<long long>::min()))
        return t > 0 ? std::to_string(std::numeric_limits<long long>::max()) : std::to_string(std::numeric_limits<long long>::min());
    return std::to_string(static_cast<long long>(t));
}

// Wraps a text as one field of a delimited data row and doubles the quotes inside it, so a"b
// becomes "a""b" and a separator inside a description cannot split the row.
std::string Quoted(const std::string& text)
{
    std::string quoted = "\"";
    for (const char c : text) {
        quoted.push_back(c);
        if (c == '"')
            quoted.push_back('"');
    }
    quoted.push_back('"');
    return quoted;
}

// Why a run cannot tell the zero-loss peak from a specimen's spectrum.
const char* const SignalBelowPeak = "Could not tell the zero loss peak: there is signal below the peak found, as with a specimen in the beam. "
                                    "Adjust over a hole or in vacuum.";
const char* const NoNarrowPeak = "Could not tell the zero loss peak: the lowest feature of the spectrum is not a narrow peak, as with a thick "
                                 "specimen in the beam. Adjust over a hole or in vacuum.";
// How often a peak found below the first one may start the search again.
constexpr int MaximumSearchesBelow = 3;

// Waited after every change of the prism shift or the calibration, so that the next frame does not
// show the spectrum still moving.
const std::chrono::milliseconds ShiftSettling{300};
const std::chrono::milliseconds BeamSettling{1000};
// Dark frames and signal frames are thresholded with this same factor before their means are
// taken; different factors would make the subtraction of the dark level inconsistent.
constexpr double OutlierFactor = 12.0;

} // namespace AdjustZeroLossPeakTaskDetail

// The run's diagnostic output: the handler and the image counter.
class ZeroLossPeakDiagnostics {
public:
    // The four column titles fix the order of the values in every data row: both writing methods
    // below must fill slit width, energy shift, counts and description in this order.
    explicit ZeroLossPeakDiagnostics(const Qyr::Prismo::Tasks::Basic::DiagnosticDataSettings& settings)
        : m_handler("AdjustZeroLossPeakTask", settings, {"Slit width (eV)", "Energy shift (eV)", "Mean counts", "Description"}, false)
    {
    }

    void SaveImage(const Qyr::Prismo::Unmanaged::MicroscopeImage& image, const std::string& name)
    {
        // Counting before use makes the first image number 1. The number keeps names apart, since
        // one description is used for many images and the shift in a name is cut to whole eV.
        ++m_imageCounter;
        m_handler.SaveImage(image, std::to_string(m_imageCounter) + " - " + name);
    }

    // Leaves the slit width and shift columns empty. The caller decides what the mean is: the dark
    // level step passes the raw mean, the transparency check the corrected one.
    void SaveImageWithMean(const Qyr::Prismo::Unmanaged::MicroscopeImage& image, const std::string& description, double mean)
    {
        SaveImage(image, description);
        m_handler.WriteData({"", "", FormatDiagnosticNumber(mean), AdjustZeroLossPeakTaskDetail::Quoted(description)});
    }

    void SaveImageWithPoint(const Qyr::Prismo::Unmanaged::MicroscopeImage& image, const std::string& description,
                            const EnergyShiftPoint& point, double slitWidth)
    {
        // Only the name is shortened to whole numbers: shifts of -0.5 and 0.5 eV both read
        // "shift=0". The data row below carries the values themselves.
        SaveImage(image, description + " (shift=" + AdjustZeroLossPeakTaskDetail::IntegerPart(point.EnergyShift) +
                             ", width=" + AdjustZeroLossPeakTaskDetail::IntegerPart(slitWidth) + ")");
        m_handler.WriteData({FormatDiagnosticNumber(slitWidth), FormatDiagnosticNumber(point.EnergyShift),
                             FormatDiagnosticNumber(point.Counts), AdjustZeroLossPeakTaskDetail::Quoted(description)});
    }

    void Stop() { m_handler.Stop(); }

private:
    Qyr::Prismo::Tasks::Basic::DiagnosticDataHandler m_handler;
    std::int32_t m_imageCounter = 0;
};

// What the onset search has seen: the last seven points, the extremes and the steepest drop.
class SpectrumOnsetTracker {
public:
    // The start point seeds the extremes and the first difference but does not enter `recent`, so
    // only points added later count towards settling.
    explicit SpectrumOnsetTracker(const EnergyShiftPoint& start) : start(start), maximum(start), minimum(start), last(start) {}

    void Add(const EnergyShiftPoint& p)
    {
        // Positive when the counts fall from one point to the next. The onset search adds points
        // with falling energy shift, so the point kept is the lower end of the steepest step:
        // counts of 100, 90 and 30 at 0, -1 and -2 eV give a largest drop of 60 and keep the point
        // at -2 eV. Of equal drops the first stays.
        const double drop = last.Counts - p.Counts;
        if (drop > largestDrop) {
            largestDrop = drop;
            steepestDrop = p;
        }
        if (p.Counts > maximum.Counts)
            maximum = p;
        else if (p.Counts < minimum.Counts)
            minimum = p;
        while (recent.size() >= 7)
            recent.pop_front();
        recent.push_back(p);
        last = p;
    }

    // Settled means that the last six or seven points are flat and lie near the lowest counts
    // seen. The second condition keeps a plateau high on the spectrum from passing as its end:
    // points between 40 and 42 counts have a tolerance of 3 and a spread of 2, yet they settle
    // only if the overall minimum is above 37.
    bool IsSettled() const
    {
        if (recent.size() < 6)
            return false;
        const auto [lo, hi] = std::minmax_element(recent.begin(), recent.end(),
                                                  [](const EnergyShiftPoint& a, const EnergyShiftPoint& b) { return a.Counts < b.Counts; });
        const double tolerance = std::max(3.0, 0.05 * std::abs(hi->Counts));
        return hi->Counts - lo->Counts < tolerance && lo->Counts < minimum.Counts + tolerance;
    }

    // Must be true before `steepestDrop` is used. Counts that only rose or stayed equal leave the
    // largest drop at 0.
    bool SawDrop() const { return largestDrop > 0; }

    std::deque<EnergyShiftPoint> recent;
    // Kept so that the rise search can tell whether the steepest drop came on the very first step
    // down.
    EnergyShiftPoint start;
    EnergyShiftPoint maximum;
    EnergyShiftPoint minimum;
    EnergyShiftPoint steepestDrop{0, 0};
    double largestDrop = 0;
    EnergyShiftPoint last;
};

std::ostream& Unmanaged::operator<<(std::ostream& stream, const IAdjustZeroLossPeakTask::Settings& settings)
{
    return stream << "{ SearchRange=" << settings.SearchRange << ", CheckTransparency=" << (settings.CheckTransparency ? "true" : "false")
                  << ", WideSlitWidthInEv=" << settings.WideSlitWidthInEv << ", FineSlitWidthInEv=" << settings.FineSlitWidthInEv << " }";
}


AdjustZeroLossPeakTask::AdjustZeroLossPeakTask(std::shared_ptr<Qyr::Tem::Kelvo::IInstrumentControl> instrumentControl)
    : Task(L"AdjustZeroLossPeakTask"), instrumentControl(std::move(instrumentControl))
{
}

// Defined here, where ZeroLossPeakDiagnostics is a complete type, because the unique_ptr that
// holds it needs the full type to delete it.
AdjustZeroLossPeakTask::~AdjustZeroLossPeakTask() = default;

// Only returns a set of values for the named camera and stores nothing; the caller hands it back
// through SetCameraAcquisitionSettings before a run.
Qyr::Prismo::Tasks::Basic::Unmanaged::CameraAcquisitionSettings AdjustZeroLossPeakTask::CreateCameraAcquisitionSettings(const std::wstring& cameraName)
{
    return Qyr::Prismo::Tasks::Basic::CreateCameraAcquisitionSettings(cameraName);
}

void AdjustZeroLossPeakTask::SetCameraAcquisitionSettings(const Qyr::Prismo::Tasks::Basic::Unmanaged::CameraAcquisitionSettings& value)
{
    AdjustZeroLossPeakTaskDetail::TaskScopedLog log("SetCameraAcquisitionSettings");
    cameraAcquisitionSettings = value;
}

Qyr::Prismo::Tasks::Basic::Unmanaged::CameraAcquisitionSettings AdjustZeroLossPeakTask::GetCameraAcquisitionSettings()
{
    AdjustZeroLossPeakTaskDetail::TaskScopedLog log("GetCameraAcquisitionSettings");
    // There is no default camera: until settings have been set this throws, and a run then ends
    // before it touches the instrument.
    if (!cameraAcquisitionSettings) {
        log.WriteError("Camera acquisition settings not set.");
        throw std::logic_error("Camera acquisition settings not set.");
    }
    return *cameraAcquisitionSettings;
}

// Values are stored unchecked. CheckSettings rejects bad ones when a run starts.
void AdjustZeroLossPeakTask::SetSettings(const Settings& value)
{
    AdjustZeroLossPeakTaskDetail::TaskScopedLog log("SetSettings");
    settings = value;
}

AdjustZeroLossPeakTask::Settings AdjustZeroLossPeakTask::GetSettings()
{
    AdjustZeroLossPeakTaskDetail::TaskScopedLog log("GetSettings");
    return settings;
}

// Takes effect when the diagnostics object is next created, which happens once per run at its
// first saved image; a change later in a run applies to the next one.
void AdjustZeroLossPeakTask::SetDiagnosticDataSettings(const Qyr::Prismo::Tasks::Basic::DiagnosticDataSettings& value)
{
    AdjustZeroLossPeakTaskDetail::TaskScopedLog log("SetDiagnosticDataSettings");
    diagnosticDataSettings = value;
}

Qyr::Prismo::Tasks::Basic::DiagnosticDataSettings AdjustZeroLossPeakTask::GetDiagnosticDataSettings()
{
    AdjustZeroLossPeakTaskDetail::TaskScopedLog log("GetDiagnosticDataSettings");
    return diagnosticDataSettings;
}

Qyr::Tem::Kelvo::IInstrument& AdjustZeroLossPeakTask::GetInstrument()
{
    return *instrumentControl->GetInstrument();
}

Qyr::Tem::Kelvo::IEnergyFilter& AdjustZeroLossPeakTask::GetEnergyFilter()
{
    return GetInstrument().GetEnergyFilter();
}

ZeroLossPeakDiagnostics& AdjustZeroLossPeakTask::GetDiagnostics()
{
    // Created on first use, so a run that fails before its first image opens no diagnostic output.
    if (!diagnostics)
        diagnostics = std::make_unique<ZeroLossPeakDiagnostics>(diagnosticDataSettings);
    return *diagnostics;
}

void AdjustZeroLossPeakTask::Report(const std::string& message)
{
    ReportMessage(AdjustZeroLossPeakTaskDetail::Widen(message));
}

// Settings the searches cannot work with would make their loops run without end.
void AdjustZeroLossPeakTask::CheckSettings() const
{
    const std::pair<const char*, double> checked[] = {
        {"SearchRange", settings.SearchRange},
        {"FineSlitWidthInEv", settings.FineSlitWidthInEv},
        {"WideSlitWidthInEv", settings.WideSlitWidthInEv},
    };
    // NaN needs the finiteness test because NaN <= 0 is false. With a step of 0 the shift would
    // stay in place, and with an infinite range the end of a search would never be reached.
    for (const auto& [name, value] : checked)
        if (!std::isfinite(value) || value <= 0)
            throw Qyr::Prismo::Tasks::Unmanaged::TaskFailedException(std::string("Invalid task setting ") + name + ": it must be a finite number above 0.");
}

// Narrows the position down in stages: dark level, optional transparency check, coarse and fine
// signal search, onset below the signal, steepest rise, and proof that this is the lowest narrow
// peak. The calibration receives the result only after all of them succeed; any failure leaves by
// exception, with the local objects cleaning up.
void AdjustZeroLossPeakTask::OnExecute()
{
    AdjustZeroLossPeakTaskDetail::TaskScopedLog log("OnExecute");
    // Declared ahead of the beam and filter guards and therefore destroyed after them. It drops
    // the diagnostics on every way out, so the next run starts with a new image counter and the
    // current diagnostic settings. An exception leaving a destructor would end the program, hence
    // the catch.
    struct DiagnosticsRelease {
        std::unique_ptr<ZeroLossPeakDiagnostics>& diagnostics;
        ~DiagnosticsRelease()
        {
            try {
                diagnostics.reset();
            } catch (...) {
            }
        }
    } release{diagnostics};

    const auto camera = GetCameraAcquisitionSettings();
    {
        std::ostringstream text;
        text.imbue(std::locale::classic());
        text << "Using task settings : " << settings;
        log.WriteInfo(text.str());
        std::ostringstream cameraText;
        cameraText.imbue(std::locale::classic());
        cameraText << "Using camera acquisition settings : " << camera;
        log.WriteInfo(cameraText.str());
    }
    // Placed after the logging, so that the log shows the values that were rejected.
    CheckSettings();
    runAcquisitionSettings = RunAcquisitionSettings(camera);
    CheckPreconditions();
    // Locals are destroyed in reverse order, so the restorer created further down finishes before
    // this object does its work.
    BlankBeamAfterRun blankAfterRun(instrumentControl, camera, Categories::AdjustZeroLossPeakTask);
    // Must come before any other measurement: corrected counts and both noise limits are computed
    // from the dark mean and variation set here.
    DetermineDarkLevel();
    // Created before the first movement of the slit and the first change of the filter offsets, so
    // that a failure in any later step is covered.
    EnergyFilterSettingsRestorer restorer;
    if (settings.CheckTransparency)
        PerformTransparencyCheck();
    else
        Report("Transparency check disabled.");
    // Needed after the transparency check, which leaves the slit retracted; without a slit in
    // place a shift would not select an energy window.
    Slit().Insert();
    PrepareEnergyFilterOffsets();
    auto point = SearchSignalWithWideSlit();
    // If the wide slit is not wider than the fine one, the first search already stepped at least
    // as finely, and a second pass would add nothing.
    if (settings.WideSlitWidthInEv > settings.FineSlitWidthInEv)
        point = SearchSignalWithFineSlit(point.EnergyShift);
    const auto tracker = FindOnsetOfSpectrum(point);
    const auto rise = ConfirmZeroLossPeak(FindSteepestRise(tracker));
    ApplyEnergyShift(rise.EnergyShift);
    // Prism shift and calibration must be kept together. The new calibration already contains the
    // former prism shift, so putting that shift back on top of it would count it twice.
    restorer.KeepPrismEnergyShift();
    restorer.KeepZeroLossPeakCalibrationValue();
    GetDiagnostics().Stop();
    Report("Adjusted zero loss peak successfully.");
}

void AdjustZeroLossPeakTask::CheckPreconditions()
{
    CheckZeroLossPeakPreconditions(GetInstrument());
}

Qyr::Prismo::Unmanaged::MicroscopeImage AdjustZeroLossPeakTask::AcquireImage()
{
    AdjustZeroLossPeakTaskDetail::TaskScopedLog log("AcquireImage");
    // The host's settings, read afresh (they must be set), with both beam flags off: the run
    // drives the blanker itself.
    const auto settingsCopy = RunAcquisitionSettings(GetCameraAcquisitionSettings());
    auto& camera = GetInstrument().GetDetectors().GetCameraDetectors()->GetCameraDetector(settingsCopy.CameraName());
    return Qyr::Prismo::Tasks::Basic::AcquireCameraImage(camera, settingsCopy);
}

double AdjustZeroLossPeakTask::CorrectedCounts(Qyr::Prismo::Unmanaged::MicroscopeImage& frame)
{
    // A frame slightly darker than the dark level gives 0 rather than a negative count: a mean of
    // 98 over a dark mean of 100 yields 0. The comparisons that take a percentage of the counts
    // rely on this.
    return std::max(0.0, Qyr::Prismo::Tasks::Basic::GetImageMean(frame) - darkLevelMean);
}

// The single measurement on which all the searches are built: set the shift, let it settle, take a
// frame, remove outliers, subtract the dark level. The slit width is left as the caller set it, so
// counts can be compared only between calls made with the same width.
EnergyShiftPoint AdjustZeroLossPeakTask::GetCorrectedCountsForEnergyShift(double energyShift, const std::string& description)
{
    AdjustZeroLossPeakTaskDetail::TaskScopedLog log("GetCorrectedCountsForEnergyShift");
    auto& filter = GetEnergyFilter();
    // A shift already in place is neither set again nor waited for, as when a search begins at the
    // energy where the last one ended. The tolerance absorbs rounding in the stored value.
    if (std::abs(filter.GetPrismEnergyShift() - energyShift) > 1e-6) {
        Report("Adjusting energy shift to " + AdjustZeroLossPeakTaskDetail::Fixed(energyShift) + " eV.");
        filter.SetPrismEnergyShift(energyShift);
        InterruptableDelay(AdjustZeroLossPeakTaskDetail::ShiftSettling);
    }
    auto frame = AcquireImage();
    Qyr::Prismo::Tasks::Basic::ThresholdImage(frame, AdjustZeroLossPeakTaskDetail::OutlierFactor);
    const EnergyShiftPoint point{energyShift, CorrectedCounts(frame)};
    // The width is read from the slit rather than from the settings, so the record shows what was
    // in effect for this frame.
    GetDiagnostics().SaveImageWithPoint(frame, description, point, GetEnergyFilter().GetSlit().GetWidth());
    Report("Counts (corrected): " + AdjustZeroLossPeakTaskDetail::Fixed(point.Counts));
    return point;
}

// This limit is lower than the one in IsAboveDarkLevel, which leaves a band between them. With a
// variation of 1, a count of 15 is neither below noise nor above the dark level; with a variation
// of 5 the limit here rises from 10 to 20.
bool AdjustZeroLossPeakTask::IsBelowNoiseLevel(double counts)
{
    return counts < std::max(10.0, 4 * darkLevelVariation);
}

bool AdjustZeroLossPeakTask::IsAboveDarkLevel(double counts)
{
    // A wide slit passes more background, so it has to show more counts. A width of exactly 5 eV
    // takes the higher threshold. The result depends on the current slit width, so the slit must
    // be set before this is asked.
    const double threshold = GetEnergyFilter().GetSlit().GetWidth() < 5 ? 20.0 : 30.0;
    return counts > std::max(threshold, 4 * darkLevelVariation);
}

bool AdjustZeroLossPeakTask::IsSignalDifferent(double a, double b)
{
    // The difference must exceed 5% of the larger value and also a fixed minimum. With a narrow
    // slit, 200 against 192 is flat (8 is not above 10), while 200 against 180 differs; at 40
    // counts the fixed 5 decides.
    const double least = GetEnergyFilter().GetSlit().GetWidth() < 5 ? 5.0 : 10.0;
    return std::abs(a - b) > std::max(0.05 * std::max(a, b), least);
}

// The order of the two counts does not matter: losing a signal is a change just as much as gaining
// one. One of them has to stand above the dark level, so that two noisy dark frames are not taken
// for a signal.
bool AdjustZeroLossPeakTask::HasSignalChanged(double a, double b, ScopedLog& log)
{
    if (!IsAboveDarkLevel(a) && !IsAboveDarkLevel(b)) {
        log.WriteInfo("Signal is not above dark level");
        return false;
    }
    if (!IsSignalDifferent(a, b)) {
        log.WriteInfo("Signal is flat");
        return false;
    }
    return true;
}

// Advances by a share of what remains, because the number of search steps is not known beforehand.
// Steps of 0.1 from 0 give 10, 19, 27.1 and so on, which approaches 100 without passing it.
void AdjustZeroLossPeakTask::AdvanceProgress(double fraction)
{
    const double p = GetProgress();
    SetProgress(p + (100 - p) * fraction);
}

void AdjustZeroLossPeakTask::DetermineDarkLevel()
{
    AdjustZeroLossPeakTaskDetail::TaskScopedLog log("DetermineDarkLevel");
    Report("Determining dark level...");
    auto& column = GetInstrument().GetColumn();
    column.BlankBeam();
    // Whatever ends this step, the beam it blanked is unblanked again; a failure still passes on.
    try {
        InterruptableDelay(AdjustZeroLossPeakTaskDetail::BeamSettling);
        Qyr::Prismo::Tasks::Basic::ImageStatistics means;
        // Two frames are the least that give a spread. The variation is the one between the frame
        // means, not the pixel noise within a frame; two equal means give 0, and then the fixed
        // minimum limits apply.
        for (int i = 0; i < 2; ++i) {
            auto frame = AcquireImage();
            CheckPoint();
            Qyr::Prismo::Tasks::Basic::ThresholdImage(frame, AdjustZeroLossPeakTaskDetail::OutlierFactor);
            AdvanceProgress(0.1);
            // The uncorrected mean, since CorrectedCounts would subtract a dark level that this
            // loop is only now measuring.
            const double mean = Qyr::Prismo::Tasks::Basic::GetImageMean(frame);
            means.Add(mean);
            GetDiagnostics().SaveImageWithMean(frame, "Determine dark level", mean);
        }
        darkLevelMean = means.GetMean();
        darkLevelVariation = means.GetStandardDeviation();
        Report("Averaged mean dark level counts: " + AdjustZeroLossPeakTaskDetail::Fixed(darkLevelMean) + ". Averaged mean dark level variation: " +
               AdjustZeroLossPeakTaskDetail::Fixed(darkLevelVariation) + ". ");
    } catch (...) {
        // A second failure while unblanking is logged and swallowed, so that the rethrow below
        // passes on the error that really ended the step.
        try {
            column.UnBlankBeam();
        } catch (const std::exception& e) {
            log.WriteError(std::string("Unblanking the beam after a failure failed: ") + e.what());
        } catch (...) {
            log.WriteError("Unblanking the beam after a failure failed.");
        }
        throw;
    }
    // Outside the try block, so that a failure of this call does not lead to a second attempt in
    // the handler. The wait after it lets the beam settle before the first frame with signal.
    column.UnBlankBeam();
    InterruptableDelay(AdjustZeroLossPeakTaskDetail::BeamSettling);
}

void AdjustZeroLossPeakTask::PerformTransparencyCheck()
{
    Report("Performing transparency check...");
    // With the slit out, electrons of all energies reach the camera, so a dark image here means
    // that no beam arrives and not merely that the peak is shifted.
    Slit().Retract();
    auto frame = AcquireImage();
    Qyr::Prismo::Tasks::Basic::ThresholdImage(frame, AdjustZeroLossPeakTaskDetail::OutlierFactor);
    AdvanceProgress(0.1);
    const double counts = CorrectedCounts(frame);
    Report("Counts (corrected): " + AdjustZeroLossPeakTaskDetail::Fixed(counts));
    GetDiagnostics().SaveImageWithMean(frame, "Transparency check", counts);
    if (IsBelowNoiseLevel(counts))
        throw Qyr::Prismo::Tasks::Unmanaged::TaskFailedException("Transparency check failed; no signal with slit retracted.");
    Report("Transparency check successful.");
}

void AdjustZeroLossPeakTask::PrepareEnergyFilterOffsets()
{
    AdjustZeroLossPeakTaskDetail::TaskScopedLog log("PrepareEnergyFilterOffsets");
    auto& filter = GetEnergyFilter();
    // Both values are read before either is written. The prism shift moves into the calibration,
    // so their sum stays the same: a calibration of 2 and a shift of 3 become 5 and 0. The
    // searches then measure shifts from a prism value of 0.
    const double prism = filter.GetPrismEnergyShift();
    auto& calibration = filter.GetEnergyFilterZeroLossPeakCalibration();
    const double value = calibration.GetValue();
    filter.SetPrismEnergyShift(0);
    calibration.SetValue(value + prism);
    DriftTube driftTube(instrumentControl);
    if (driftTube.IsSupported())
        driftTube.SetVoltage(0);
    filter.SetHighTensionEnergyShift(0);
    Report("Original adjust energy shift: " + AdjustZeroLossPeakTaskDetail::Fixed(value + prism) + " eV.");
}

EnergyShiftPoint AdjustZeroLossPeakTask::SearchSignalWithWideSlit()
{
    AdjustZeroLossPeakTaskDetail::TaskScopedLog log("SearchSignalWithWideSlit");
    GetEnergyFilter().GetSlit().SetWidth(settings.WideSlitWidthInEv);
    Report("Searching for signal with wide slit of " + AdjustZeroLossPeakTaskDetail::Fixed(settings.WideSlitWidthInEv) + " eV and a range of " +
           AdjustZeroLossPeakTaskDetail::Fixed(settings.SearchRange) + " eV.");
    // Remembered for the whole run: FindSignalBelow measures the lower end of the search range
    // from here, not from the peak found.
    searchStart = GetEnergyFilter().GetPrismEnergyShift();
    return SearchSignal(searchStart, settings.WideSlitWidthInEv, settings.SearchRange);
}

EnergyShiftPoint AdjustZeroLossPeakTask::SearchSignalWithFineSlit(double start)
{
    AdjustZeroLossPeakTaskDetail::TaskScopedLog log("SearchSignalWithFineSlit");
    GetEnergyFilter().GetSlit().SetWidth(settings.FineSlitWidthInEv);
    Report("Searching for signal with narrow slit of " + AdjustZeroLossPeakTaskDetail::Fixed(settings.FineSlitWidthInEv) + " eV and a range of " +
           AdjustZeroLossPeakTaskDetail::Fixed(settings.WideSlitWidthInEv) + " eV.");
    // One wide slit width is range enough, because the first search already placed the signal to
    // within a window of that size.
    const auto result = SearchSignal(start, settings.FineSlitWidthInEv, settings.WideSlitWidthInEv);
    Report("Refine search with narrow slit succeeded.");
    return result;
}

// Looks upwards first and downwards only if nothing changed there. Each direction measures the
// start again as its own reference, so slow drift during the first pass does not carry over.
EnergyShiftPoint AdjustZeroLossPeakTask::SearchSignal(double start, double step, double range)
{
    auto result = SearchEnergies({start, start + range}, step);
    if (!result)
        result = SearchEnergies({start, start - range}, -step);
    if (!result)
        throw Qyr::Prismo::Tasks::Unmanaged::TaskFailedException("Could not find signal within search range.");
    return *result;
}

std::optional<EnergyShiftPoint> AdjustZeroLossPeakTask::SearchEnergies(std::pair<double, double> interval, double step)
{
    AdjustZeroLossPeakTaskDetail::TaskScopedLog log("SearchEnergies");
    const auto [from, to] = interval;
    // Every step is compared with this first point and not with its neighbour, so a slow rise
    // still adds up to a detectable change.
    const auto reference = GetCorrectedCountsForEnergyShift(from, "Search energies");
    double e = from;
    EnergyShiftPoint point;
    for (;;) {
        Report("Searching for signal...");
        e += step;
        point = GetCorrectedCountsForEnergyShift(e, "Search energies");
        AdvanceProgress(0.1);
        CheckPoint();
        if (HasSignalChanged(point.Counts, reference.Counts, log))
            break;
        // Tested after measuring, so one window beyond the end is still examined: from 0 to 50
        // with a step of 20 the shifts are 20, 40 and 60. The minimum and maximum make the test
        // work for downward intervals too.
        if (e < std::min(from, to) || e > std::max(from, to)) {
            Report("Could not detect signal in range " + AdjustZeroLossPeakTaskDetail::Fixed(from) + " to " + AdjustZeroLossPeakTaskDetail::Fixed(to) + " eV.");
            return std::nullopt;
        }
    }
    Report("Signal found with energy shift: " + AdjustZeroLossPeakTaskDetail::Fixed(point.EnergyShift) + " eV and mean (corrected): " + AdjustZeroLossPeakTaskDetail::Fixed(point.Counts) + ".");
    // The brighter of the two points is where the signal is. If the search began on the peak, the
    // change found is a loss: with 200 counts at the start and 20 at the new point, the start is
    // returned.
    return reference.Counts > point.Counts ? reference : point;
}

SpectrumOnsetTracker AdjustZeroLossPeakTask::FindOnsetOfSpectrum(const EnergyShiftPoint& start)
{
    AdjustZeroLossPeakTaskDetail::TaskScopedLog log("FindOnsetOfSpectrum");
    Report("Searching for beginning of spectrum.");
    SpectrumOnsetTracker tracker(start);
    double e = start.EnergyShift;
    for (;;) {
        // Each step is one fine slit width, so neighbouring windows adjoin. The start is not
        // measured again; its counts come in through the tracker's constructor.
        e -= settings.FineSlitWidthInEv;
        const auto point = GetCorrectedCountsForEnergyShift(e, "Find onset of spectrum");
        tracker.Add(point);
        // A single point in the noise is enough to end the search. The settled test covers a
        // background that levels out above the noise limit and would otherwise run to the end of
        // the range.
        const bool done = IsBelowNoiseLevel(point.Counts) || tracker.IsSettled();
        AdvanceProgress(0.1);
        CheckPoint();
        if (done) {
            // Without any drop there is no steepest drop: the sentinel (0 eV, 0 counts) was never
            // measured and must not move the calibration.
            if (!tracker.SawDrop())
                throw Qyr::Prismo::Tasks::Unmanaged::TaskFailedException("Could not find negative end of spectrum within search range.");
            Report("Highest gradient at " + AdjustZeroLossPeakTaskDetail::Fixed(tracker.steepestDrop.EnergyShift) + " eV. Maximum at " +
                   AdjustZeroLossPeakTaskDetail::Fixed(tracker.maximum.EnergyShift) + " eV. Minimum at " + AdjustZeroLossPeakTaskDetail::Fixed(tracker.minimum.EnergyShift) + " eV.");
            return tracker;
        }
        // Checked only after `done`, so the point at the limit itself can still complete the
        // search. With a start of 0, a range of 50 and a width of 1, the last shift tried is -50.
        if (!(e > start.EnergyShift - settings.SearchRange))
            throw Qyr::Prismo::Tasks::Unmanaged::TaskFailedException("Could not find negative end of spectrum within search range.");
    }
}

EnergyShiftPoint AdjustZeroLossPeakTask::FindSteepestRise(const SpectrumOnsetTracker& tracker)
{
    AdjustZeroLossPeakTaskDetail::TaskScopedLog log("FindSteepestRise");
    Report("Searching for steepest rise.");
    const double fine = settings.FineSlitWidthInEv;
    auto rise = tracker.steepestDrop;
    auto peak = tracker.maximum;
    // True only if the steepest drop was the first step down: at a width of 1 and a start of 0, -1
    // passes and -2 does not. The search then started on the flank and a steeper part may lie
    // above it, so the walk turns upwards.
    if (rise.EnergyShift >= tracker.start.EnergyShift - 1.5 * fine) {
        const double a = rise.EnergyShift;
        // For a very large shift a small range can vanish in double rounding; the end test in the
        // loop would then have no distance to work with.
        if (!(a + settings.SearchRange > a))
            throw Qyr::Prismo::Tasks::Unmanaged::TaskFailedException("Could not find maximum gradient within search range.");
        double b = a;
        double previous = rise.Counts;
        double lastRise = 0;
        for (;;) {
            b += fine;
            const auto point = GetCorrectedCountsForEnergyShift(b, "Find steepest rise");
            // Updated before the loop can stop, so the point that ends the climb still counts as a
            // candidate for the maximum.
            if (point.Counts > peak.Counts)
                peak = point;
            AdvanceProgress(0.1);
            CheckPoint();
            const double d = point.Counts - previous;
            // Goes on only while each rise exceeds the one before. Counts of 10, 40, 100 and 120
            // at -1, 0, 1 and 2 eV give rises of 30, 60 and 20: the walk stops at 2 eV and the
            // result is 0 eV, the lower end of the steepest step.
            if (!(d > lastRise))
                break;
            rise = EnergyShiftPoint{b - fine, previous};
            if (b >= a + settings.SearchRange)
                throw Qyr::Prismo::Tasks::Unmanaged::TaskFailedException("Could not find maximum gradient within search range.");
            previous = point.Counts;
            lastRise = d;
        }
    }
    Report("Steepest rise found at : " + AdjustZeroLossPeakTaskDetail::Fixed(rise.EnergyShift) + " eV. Maximum signal found at : " + AdjustZeroLossPeakTaskDetail::Fixed(peak.EnergyShift) + " eV.");
    // A peak has its maximum above its rising edge; any other order means that the points found do
    // not belong to one peak.
    if (!(peak.EnergyShift > rise.EnergyShift))
        throw Qyr::Prismo::Tasks::Unmanaged::TaskFailedException("Steepest gradient search passed the maximum!");
    AdvanceProgress(0.1);
    return rise;
}

// The searches above stop at the first rise they meet, which over a specimen may be a plasmon's
// (or the edge of the losses beyond it) instead of the zero-loss peak's. The zero-loss peak is
// the lowest feature of the spectrum and a narrow one: nothing lies below it, and a few slit
// widths above its centre its counts are gone. A rise with signal below it starts the onset and
// rise searches again from the lowest peak there; a lowest feature that is not narrow, or signal
// below that the searches do not reach, fails the run (its restorer puts the filter back).
EnergyShiftPoint AdjustZeroLossPeakTask::ConfirmZeroLossPeak(EnergyShiftPoint rise)
{
    AdjustZeroLossPeakTaskDetail::TaskScopedLog log("ConfirmZeroLossPeak");
    const double fine = settings.FineSlitWidthInEv;
    // Allows three new searches from below. If the fourth look still finds signal beneath the
    // peak, the run fails.
    for (int search = 0;; ++search) {
        const double peakShift = rise.EnergyShift + fine;   // where the correction puts the peak
        const auto below = FindSignalBelow(peakShift);
        if (!below) {
            // Only a peak with nothing below it is tested for width. A feature that will be
            // abandoned for a lower one needs no such test.
            CheckPeakIsNarrow(peakShift);
            Report("Zero loss peak confirmed at " + AdjustZeroLossPeakTaskDetail::Fixed(peakShift) + " eV.");
            return rise;
        }
        if (search == AdjustZeroLossPeakTaskDetail::MaximumSearchesBelow)
            throw Qyr::Prismo::Tasks::Unmanaged::TaskFailedException(AdjustZeroLossPeakTaskDetail::SignalBelowPeak);
        const auto start = ClimbLowestPeak(below->EnergyShift);
        // Uses the same onset and rise searches as the first pass. The new rise must lie more than
        // one fine width lower: from 20 eV at a width of 1, 19 fails and 18.5 is accepted, so each
        // round makes real progress downwards.
        const auto next = FindSteepestRise(FindOnsetOfSpectrum(start));
        // A search from below that does not end lower went round in a circle.
        if (!(next.EnergyShift < rise.EnergyShift - fine))
            throw Qyr::Prismo::Tasks::Unmanaged::TaskFailedException(AdjustZeroLossPeakTaskDetail::SignalBelowPeak);
        rise = next;
    }
}

// Wide-slit windows from just below the peak found down past the lower end of the search range;
// the centre of the lowest one whose counts stand above the dark level, or nothing.
std::optional<EnergyShiftPoint> AdjustZeroLossPeakTask::FindSignalBelow(double peakShift)
{
    AdjustZeroLossPeakTaskDetail::TaskScopedLog log("FindSignalBelow");
    const double fine = settings.FineSlitWidthInEv;
    const double wide = std::max(settings.WideSlitWidthInEv, fine);
    GetEnergyFilter().GetSlit().SetWidth(wide);
    Report("Checking for signal below " + AdjustZeroLossPeakTaskDetail::Fixed(peakShift) + " eV.");
    // A window's upper edge one fine width below the peak's centre keeps the peak's own counts out.
    const double lowest = searchStart - settings.SearchRange - wide;
    std::optional<EnergyShiftPoint> found;
    // The windows adjoin and the shift set is each window's centre. With the peak and search start
    // at 0, a fine width of 1, a wide one of 10 and a range of 50, the tops run from -1 to -51 and
    // the centres from -6 to -56.
    for (double top = peakShift - fine; top > lowest; top -= wide) {
        const auto point = GetCorrectedCountsForEnergyShift(top - wide / 2, "Check below peak");
        CheckPoint();
        // Overwritten on purpose without leaving the loop: the windows go downwards, so the last
        // hit is the lowest.
        if (IsAboveDarkLevel(point.Counts))
            found = point;
    }
    // The climb, the onset search and the width check that follow step in fine widths and rely on
    // the slit being back at that width.
    GetEnergyFilter().GetSlit().SetWidth(fine);
    if (found)
        Report("Signal found below the peak at " + AdjustZeroLossPeakTaskDetail::Fixed(found->EnergyShift) + " eV: searching again from there.");
    return found;
}

// With the fine slit, from the bottom of the wide window centred at `windowCentre` upwards: the
// first measurement above the dark level, then on while the counts rise; the top reached.
EnergyShiftPoint AdjustZeroLossPeakTask::ClimbLowestPeak(double windowCentre)
{
    AdjustZeroLossPeakTaskDetail::TaskScopedLog log("ClimbLowestPeak");
    const double fine = settings.FineSlitWidthInEv;
    const double wide = std::max(settings.WideSlitWidthInEv, fine);
    std::optional<EnergyShiftPoint> top;
    // Runs one fine width past the top of the window, so that a peak at its upper edge can still
    // be seen to turn over. A centre of -16 with widths of 10 and 1 covers -21 to -10.
    for (double e = windowCentre - wide / 2; e <= windowCentre + wide / 2 + fine; e += fine) {
        const auto point = GetCorrectedCountsForEnergyShift(e, "Search energies");
        AdvanceProgress(0.1);
        CheckPoint();
        if (top) {
            if (!(point.Counts > top->Counts))
                return *top;
            top = point;
        } else if (IsAboveDarkLevel(point.Counts)) {
            top = point;
        }
    }
    // The wide window can collect enough counts while no fine window alone stands above the dark
    // level; then there is no peak to start from.
    if (!top)
        throw Qyr::Prismo::Tasks::Unmanaged::TaskFailedException(AdjustZeroLossPeakTaskDetail::SignalBelowPeak);
    return *top;
}

// A narrow peak falls to less than half its height within two fine widths above its centre; a
// step into the losses of a thick specimen, or a broad plasmon, does not. The found centre may lie
// up to half a fine width off the peak's: the height is the highest of three fine-slit windows
// half a width apart around it, the fall the lowest of three one to two widths above it.
void AdjustZeroLossPeakTask::CheckPeakIsNarrow(double peakShift)
{
    AdjustZeroLossPeakTaskDetail::TaskScopedLog log("CheckPeakIsNarrow");
    const double fine = settings.FineSlitWidthInEv;
    double height = 0;
    for (const double step : {-0.5, 0.0, 0.5}) {
        height = std::max(height, GetCorrectedCountsForEnergyShift(peakShift + step * fine, "Check peak width").Counts);
        CheckPoint();
    }
    // Infinity lets the first measurement replace it, whatever its value.
    double fall = std::numeric_limits<double>::infinity();
    for (const double step : {1.0, 1.5, 2.0}) {
        fall = std::min(fall, GetCorrectedCountsForEnergyShift(peakShift + step * fine, "Check peak width").Counts);
        CheckPoint();
    }
    // With a height of 200, some window between one and two widths above the centre must hold
    // fewer than 100 counts. The test on the height comes first because a ratio between two noise
    // values would prove nothing.
    if (!IsAboveDarkLevel(height) || !(fall < 0.5 * height))
        throw Qyr::Prismo::Tasks::Unmanaged::TaskFailedException(AdjustZeroLossPeakTaskDetail::NoNarrowPeak);
}

void AdjustZeroLossPeakTask::ApplyEnergyShift(double energyShift)
{
    auto& filter = GetEnergyFilter();
    filter.SetPrismEnergyShift(0);
    // The rise is the lower end of the steepest step, and the peak is taken to lie one fine width
    // above it. ConfirmZeroLossPeak checks that same position, so the two formulas must change
    // together.
    const double correction = energyShift + settings.FineSlitWidthInEv;
    Report("Adjusting energy shift by " + AdjustZeroLossPeakTaskDetail::Fixed(correction) + " eV.");
    auto& calibration = filter.GetEnergyFilterZeroLossPeakCalibration();
    // Added to the present value, which already holds the prism shift folded in at the start: a
    // calibration of 5, a rise at 2 and a width of 1 give 8. The prism shift must be 0 here, or
    // the position found would be applied twice.
    calibration.SetValue(calibration.GetValue() + correction);
    InterruptableDelay(AdjustZeroLossPeakTaskDetail::ShiftSettling);
}

} // namespace Qyr::Prismo::Tasks::EnergyFilter

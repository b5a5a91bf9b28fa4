// The integrated-filter zero-loss-peak search: threshold, signal check, slit set-up, bracketing
// and bisection, and the restore of what the search changed.
#include "energy-filter/AdjustZeroLossPeakQuarryAlgorithm.h"

#include "energy-filter/ImageBlockMeans.h"
#include "energy-filter/ScopedLog.h"

#include <Kelvo/EnergyFilterInterfaces.h>
#include <Kelvo/Interfaces.h>
#include <Qyr/Prismo/Infra/Logging/Logger.h>
#include <Qyr/Prismo/Tasks/Basic/ImageStatistics.h>
#include <Qyr/Prismo/Tasks/LogCategories.h>
#include <QyrClock/Clock.h>

#include <boost/math/tools/roots.hpp>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <exception>
#include <iomanip>
#include <limits>
#include <locale>
#include <sstream>

namespace Qyr::Prismo::Tasks::EnergyFilter {

namespace AdjustZeroLossPeakQuarryAlgorithmDetail {

// Finds the energy shift at which the image on the camera appears or vanishes and adds it to the
// zero-loss-peak calibration. The constructor records the filter's state and zeroes two energy
// shifts. Run then picks an aperture, derives a threshold matrix from light and dark images, sets
// the slit, and brackets and bisects with ImageSeenFunction, whose copies share one cache and
// image count. The destructor puts back the slit, energy shifts, calibration and aperture; after a
// successful search the calibration it keeps is the new one. BeamBlankGuard does the same for the
// beam around the dark images.
class TaskScopedLog : public ScopedLog {
public:
    explicit TaskScopedLog(const std::string& functionName)
        : ScopedLog(Categories::AdjustZeroLossPeakQuarryAlgorithm,
                    "Qyr::Prismo::Tasks::EnergyFilter::AdjustZeroLossPeakQuarryAlgorithm::" + functionName)
    {
    }
};

// Fixed notation with two decimals, C locale.
std::string FixedTwo(double value)
{
    std::ostringstream stream;
    stream.imbue(std::locale::classic());
    stream << std::fixed << std::setprecision(2) << value;
    return stream.str();
}

std::wstring Widen(const std::string& text)
{
    // Enough for the ASCII messages built here; bytes above 0x7F could be sign-extended.
    return std::wstring(text.begin(), text.end());
}

// The default stream form of a shift ("0.5", "-2", "1e-05").
std::wstring DefaultForm(double value)
{
    std::wostringstream stream;
    stream.imbue(std::locale::classic());
    stream << value;
    return stream.str();
}

double SearchProgress(std::int32_t images, std::int32_t maxIterations)
{
    // Runs from 15 to 95: 5 images of 20 give 15 + 80 x 5 / 20 = 35. Starting with 80.0 keeps the
    // division from being done in integers.
    return 15.0 + 80.0 * images / maxIterations;
}

// Runs one restore step; a failure is logged under the algorithm's category and goes no further.
template <class Step>
void Restore(const char* what, Step step) noexcept
{
    // Destructors call this, and an exception leaving it would end the process. The logging has
    // its own try for that reason.
    try {
        step();
    } catch (const std::exception& e) {
        try {
            Qyr::Prismo::Infra::Logging::Logger::GetInstance()->WriteError(
                Categories::AdjustZeroLossPeakQuarryAlgorithm, std::string("Restoring ") + what + " failed: " + e.what());
        } catch (...) {
        }
    } catch (...) {
        try {
            Qyr::Prismo::Infra::Logging::Logger::GetInstance()->WriteError(Categories::AdjustZeroLossPeakQuarryAlgorithm,
                                                                          std::string("Restoring ") + what + " failed.");
        } catch (...) {
        }
    }
}

// A difference up to this size counts as unchanged, and the value is not written again.
constexpr double RestoreTolerance = 0.000001;

} // namespace AdjustZeroLossPeakQuarryAlgorithmDetail

// The code tells the causes apart: 2 for no image on the camera, 3 for the image limit reached.
AdjustZlpException::AdjustZlpException(std::int32_t code, std::string message) : TaskException(std::move(message)), Code(code) {}

// ---- ImageSeenFunction -------------------------------------------------------------------------

ImageSeenFunction::ImageSeenFunction(AdjustZeroLossPeakQuarryAlgorithm& algorithm, cv::Mat threshold)
    : state(std::make_shared<State>())
{
    // A plain pointer, so the algorithm must outlive this function object and its copies.
    state->algorithm = &algorithm;
    // Read before the move below, which leaves the parameter empty.
    state->elements = threshold.rows * threshold.cols;
    state->threshold = std::move(threshold);
}

// Answers 1 for seen and -1 for not seen, never 0, so bisection cannot take a tie for an exact
// root.
std::int32_t ImageSeenFunction::operator()(double shift) const
{
    auto& algorithm = *state->algorithm;
    algorithm.checkPoint();
    // Bracketing and bisection ask for the same end points again. The exact shift is the key, so a
    // repeat costs no image and does not count towards MaxIterations. The checkPoint above still
    // runs.
    if (auto cached = state->cache.find(shift); cached != state->cache.end())
        return cached->second > 0 ? 1 : -1;
    const auto settings = algorithm.task->GetSettings();
    // Counts images taken, not calls: with a limit of 20, the twenty-first distinct shift throws.
    if (state->imageCounter >= settings.MaxIterations)
        throw AdjustZlpException(3, "Max number of iterations {" + std::to_string(settings.MaxIterations) + "} reached");
    // The shift is relative to the calibration found at the start, which stays fixed during the
    // search.
    algorithm.ApplyZeroLossPeakShift(shift + algorithm.zeroLossPeakCalibration);
    const auto image = algorithm.acquireImage(Unmanaged::ImageType::ZlpSearch, L"Finding ZLP");
    const cv::Mat means = ImageToBlockMeans(image, settings.GridSize);
    if (means.size() != state->threshold.size())
        throw Qyr::Prismo::Tasks::Unmanaged::TaskFailedException("The block means do not match the threshold matrix.");
    const cv::Mat above = means > state->threshold;
    const int count = cv::countNonZero(above);
    // Seen means more than half of the blocks lie above their thresholds. With a 4 x 4 grid, 9 of
    // 16 gives 1, 8 gives 0 and 7 gives -1; the tie is cached as 0 and answered as not seen.
    const int difference = count - state->elements / 2;
    const std::int32_t sign = difference > 0 ? 1 : (difference < 0 ? -1 : 0);
    state->cache[shift] = sign;
    // The step carries the sign with its possible 0 and an image index that starts at 0.
    algorithm.reportStep(AlgorithmStep{state->imageCounter, shift, static_cast<double>(sign)});
    algorithm.progress(AdjustZeroLossPeakQuarryAlgorithmDetail::SearchProgress(state->imageCounter, settings.MaxIterations),
                       L"ZLPShift: " + AdjustZeroLossPeakQuarryAlgorithmDetail::DefaultForm(shift) +
                           (sign == 1 ? L", Image seen" : L", Image not seen"));
    // Reached once the image has been evaluated and reported; one that fails earlier is not
    // counted.
    ++state->imageCounter;
    return sign > 0 ? 1 : -1;
}

// ---- BeamBlankGuard ----------------------------------------------------------------------------

BeamBlankGuard::BeamBlankGuard(Qyr::Tem::Kelvo::IColumn& column, std::function<void(double, const std::wstring&)> progress)
    : column(column), progress(std::move(progress)), wasBlanked(column.IsBlanked())
{
    // A beam that was already blanked is left alone here and in the destructor.
    if (wasBlanked)
        return;
    // Needs this->, because the parameter of the same name has been moved from.
    this->progress(5, L"Blanking beam");
    column.BlankBeam();
    // Lets the beam settle before the first dark image.
    Qyr::Clock::SleepFor(settleDelay);
}

// Unblanks what it blanked. Leaving by an exception, a failure to unblank is logged and the
// exception in flight goes on; otherwise the failure passes to the caller.
BeamBlankGuard::~BeamBlankGuard() noexcept(false)
{
    if (wasBlanked)
        return;
    const auto end = [this] {
        progress(9, L"Unblanking beam");
        column.UnBlankBeam();
        Qyr::Clock::SleepFor(settleDelay);
    };
    // A second exception during unwinding would terminate the process, so here the unblanking runs
    // through Restore.
    if (std::uncaught_exceptions() > 0) {
        AdjustZeroLossPeakQuarryAlgorithmDetail::Restore("the beam (unblank)", end);
        return;
    }
    end();
}

// ---- AdjustZeroLossPeakQuarryAlgorithm ---------------------------------------------------------

AdjustZeroLossPeakQuarryAlgorithm::AdjustZeroLossPeakQuarryAlgorithm(
    Unmanaged::IAdjustZeroLossPeakQuarryTask* task, Qyr::Tem::Kelvo::IEnergyFilter& energyFilter, Qyr::Tem::Kelvo::IInstrument& instrument,
    AcquireImageCallback acquireImage, ProgressCallback progress, ReportStepCallback reportStep, CheckPointCallback checkPoint)
    : task(task), energyFilter(energyFilter), instrument(instrument), progress(std::move(progress)), reportStep(std::move(reportStep)),
      acquireImage(std::move(acquireImage)), checkPoint(std::move(checkPoint))
{
    // These three are read before the shifts are zeroed, or the destructor would have nothing to
    // go back to.
    slitWasInserted = energyFilter.GetSlit().IsInserted();
    initialHighTensionEnergyShift = energyFilter.GetHighTensionEnergyShift();
    initialPrismEnergyShift = energyFilter.GetPrismEnergyShift();
    energyFilter.SetHighTensionEnergyShift(0);
    energyFilter.SetPrismEnergyShift(0);
    // Serves as the base for the trial shifts and as the value the destructor returns to.
    zeroLossPeakCalibration = energyFilter.GetEnergyFilterZeroLossPeakCalibration().GetValue();
}

// Each step has its own Restore, so a failing one does not keep the later ones from running.
AdjustZeroLossPeakQuarryAlgorithm::~AdjustZeroLossPeakQuarryAlgorithm()
{
    using AdjustZeroLossPeakQuarryAlgorithmDetail::Restore;
    using AdjustZeroLossPeakQuarryAlgorithmDetail::RestoreTolerance;
    Restore("the slit", [this] {
        auto& slit = energyFilter.GetSlit();
        if (slitWasInserted)
            slit.Insert();
        else
            slit.Retract();
    });
    Restore("the high-tension energy shift", [this] {
        if (std::abs(initialHighTensionEnergyShift - energyFilter.GetHighTensionEnergyShift()) > RestoreTolerance)
            energyFilter.SetHighTensionEnergyShift(initialHighTensionEnergyShift);
    });
    Restore("the prism energy shift", [this] {
        if (std::abs(initialPrismEnergyShift - energyFilter.GetPrismEnergyShift()) > RestoreTolerance)
            energyFilter.SetPrismEnergyShift(initialPrismEnergyShift);
    });
    Restore("the zero-loss-peak calibration", [this] {
        auto& calibration = energyFilter.GetEnergyFilterZeroLossPeakCalibration();
        // After success the member already includes the result and the new calibration stays.
        // After a failure or abort it still holds the old value, which removes the last trial
        // shift.
        if (std::abs(zeroLossPeakCalibration - calibration.GetValue()) > RestoreTolerance)
            calibration.SetValue(zeroLossPeakCalibration);
    });
    Restore("the aperture", [this] {
        // Empty when the aperture was kept or none had been selected; then nothing is put back.
        if (previousAperture)
            energyFilter.SetAperture(previousAperture);
    });
}

// Returns the shift relative to the calibration at the start.
double AdjustZeroLossPeakQuarryAlgorithm::Run()
{
    // Settings the search cannot work with: a zero or non-finite step never widens the bracket,
    // and a grid without blocks sees nothing.
    const auto settings = task->GetSettings();
    if (!std::isfinite(settings.EnergyStep) || settings.EnergyStep == 0)
        throw Qyr::Prismo::Tasks::Unmanaged::TaskFailedException("Invalid setting EnergyStep: it must be a finite number other than 0.");
    if (settings.GridSize <= 0)
        throw Qyr::Prismo::Tasks::Unmanaged::TaskFailedException("Invalid setting GridSize: it must be at least 1.");

    // The order matters: the threshold images need the chosen aperture and a retracted slit, and
    // the search needs that threshold and the slit in place.
    SetPrerequisites();
    cv::Mat threshold;
    BuildThresholdImage(threshold);
    SetUpSlit();

    const double evToAmpere =
        energyFilter.GetEnergyFilterService().GetQyrEnergyFilterService().GetPrism().GetCalibration().GetEvToAmpere();
    // The search uses just the sign of the calibration, to decide which way to step.
    const int s = evToAmpere > 0 ? 1 : (evToAmpere < 0 ? -1 : 0);
    if (s == 0)
        throw Qyr::Prismo::Tasks::Unmanaged::TaskFailedException("Prism calibration is 0");

    const ImageSeenFunction seen(*this, threshold);
    const double energyStep = task->GetSettings().EnergyStep;
    // Steps away from 0 towards the expected change. With s = 1 and a step of 0.5, an image seen
    // at 0 gives d = 0.5 and one not seen gives -0.5; a negative s or a negative step reverses
    // this.
    const double d = seen(0.0) == 1 ? s * energyStep : -s * energyStep;

    double lower = 0;
    double upper = d;
    progress(AdjustZeroLossPeakQuarryAlgorithmDetail::SearchProgress(seen.ImageCount(), task->GetSettings().MaxIterations), L"Bracketing begins");
    // Moves a window of width d until its ends disagree. With d = 0.5 and the image seen up to 1.0
    // but not at 1.5, it stops at lower 1.0 and upper 1.5 after four images, since the lower end
    // comes from the cache. If no change turns up, the image limit ends the loop with an
    // exception.
    for (;;) {
        const std::int32_t atUpper = seen(upper);
        const std::int32_t atLower = seen(lower);
        if (atUpper * atLower <= 0)
            break;
        lower = upper;
        upper += d;
    }
    progress(AdjustZeroLossPeakQuarryAlgorithmDetail::SearchProgress(seen.ImageCount(), task->GetSettings().MaxIterations), L"Bracketing ends");

    try {
        const auto shiftTolerance = [this](double minimum, double maximum) {
            return std::abs(maximum - minimum) <= task->GetSettings().Tolerance;
        };
        // Bisection gets no practical limit of its own; the image limit in ImageSeenFunction
        // bounds it.
        std::uintmax_t iterations = std::numeric_limits<std::uintmax_t>::max();
        // d may be negative, while bisect wants its ends in ascending order and with different
        // signs. Starting from 1.0 and 1.5 with a tolerance of 0.1, three halvings reach a width
        // of 0.0625.
        const auto bracket = boost::math::tools::bisect(seen, std::min(lower, upper), std::max(lower, upper), shiftTolerance, iterations);
        const double result = bracket.second;
        // Written explicitly, because the last shift tried need not be the one returned.
        energyFilter.GetEnergyFilterZeroLossPeakCalibration().SetValue(zeroLossPeakCalibration + result);
        // Raised after the write succeeded, so the destructor keeps the new value.
        zeroLossPeakCalibration += result;
        return result;
    } catch (const Qyr::Prismo::Tasks::Unmanaged::TaskAbortedException&) {
        throw;
    } catch (const std::exception& e) {
        // The member has not been raised if the search failed, so this puts back the starting
        // calibration.
        energyFilter.GetEnergyFilterZeroLossPeakCalibration().SetValue(zeroLossPeakCalibration);
        throw Qyr::Prismo::Tasks::Unmanaged::TaskFailedException(std::string("Auto Center ZLP failed: ") + e.what());
    }
}

void AdjustZeroLossPeakQuarryAlgorithm::SetPrerequisites()
{
    AdjustZeroLossPeakQuarryAlgorithmDetail::TaskScopedLog log("SetPrerequisites");
    try {
        const auto current = energyFilter.GetSelectedAperture();
        auto best = energyFilter.GetSelectedAperture();
        auto& apertures = energyFilter.GetSupportedApertures();
        const std::size_t count = apertures.Count();
        for (std::size_t i = 0; i < count; ++i) {
            auto aperture = apertures[i];
            // Empty entries in the list are skipped. The strict comparison below keeps the current
            // aperture when another has the same diameter.
            if (!aperture)
                continue;
            // Without a selected aperture the first supported one is the first candidate.
            if (!best || aperture->GetDiameter() > best->GetDiameter())
                best = aperture;
        }
        const std::wstring bestName = best ? best->GetName() : std::wstring();
        // Compared by name, so the aperture is not set again when the widest one is already
        // selected.
        if (best && (!current || bestName != current->GetName())) {
            progress(0, L"Setting aperture: " + bestName);
            // Noted before the change, so the destructor can go back even if SetAperture fails.
            previousAperture = current;
            energyFilter.SetAperture(best);
        } else {
            progress(0, L"Keep aperture: " + bestName);
        }
        checkPoint();
    } catch (const Qyr::Prismo::Tasks::Unmanaged::TaskAbortedException&) {
        throw;
    } catch (const std::exception& e) {
        throw Qyr::Prismo::Tasks::Unmanaged::TaskFailedException(std::string("Setting Aperture Failed: ") + e.what());
    }
}

void AdjustZeroLossPeakQuarryAlgorithm::BuildThresholdImage(cv::Mat& threshold)
{
    AdjustZeroLossPeakQuarryAlgorithmDetail::TaskScopedLog log("BuildThresholdImage");
    progress(0, L"Acquiring image with retracted slit");
    // The light image needs the slit out of the way and the beam on.
    energyFilter.GetSlit().Retract();
    instrument.GetColumn().UnBlankBeam();
    auto light = acquireImage(Unmanaged::ImageType::SlitRetracted, L"image with slit retracted");
    // Outliers are treated before averaging, since a single hot pixel could raise the mean of its
    // block.
    Qyr::Prismo::Tasks::Basic::ThresholdImage(light, outlierFactor);
    const cv::Mat lightMeans = ImageToBlockMeans(light, task->GetSettings().GridSize);

    // Made after the light image and kept to the end of the method, so the beam is unblanked on
    // return and also when the signal check throws.
    BeamBlankGuard guard(instrument.GetColumn(), progress);
    progress(6, L"Acquiring dark image");
    std::vector<Qyr::Prismo::Unmanaged::MicroscopeImage> darkImages;
    // Two dark images give the signal check a variance; the threshold uses the first one.
    for (const wchar_t* description : {L"first image with beam blanked", L"second image with beam blanked"}) {
        auto dark = acquireImage(Unmanaged::ImageType::BeamBlanked, description);
        Qyr::Prismo::Tasks::Basic::ThresholdImage(dark, outlierFactor);
        darkImages.push_back(dark);
    }
    progress(7, L"Transparency check");
    CheckSignalToNoiseRatio(light, darkImages);
    const auto settings = task->GetSettings();
    const cv::Mat darkMeans = ImageToBlockMeans(darkImages.front(), settings.GridSize);
    const double weight = settings.ThresholdPercentage;
    // A blend of both levels per block: with light 500, dark 100 and 25 percent, the threshold is
    // 125 + 75 = 200.
    threshold = lightMeans * (weight / 100) + darkMeans * ((100 - weight) / 100);
}

void AdjustZeroLossPeakQuarryAlgorithm::CheckSignalToNoiseRatio(const Qyr::Prismo::Unmanaged::MicroscopeImage& light,
                                                                const std::vector<Qyr::Prismo::Unmanaged::MicroscopeImage>& darkImages)
{
    using AdjustZeroLossPeakQuarryAlgorithmDetail::FixedTwo;
    AdjustZeroLossPeakQuarryAlgorithmDetail::TaskScopedLog log("CheckSignalToNoiseRatio");
    std::vector<double> means;
    for (const auto& dark : darkImages)
        means.push_back(Qyr::Prismo::Tasks::Basic::GetImageMean(dark));
    double darkMean = 0;
    for (const double m : means)
        darkMean += m;
    // An empty list gives 0 instead of a division by zero.
    darkMean = means.empty() ? 0.0 : darkMean / static_cast<double>(means.size());
    double variance = 0;
    for (const double m : means)
        variance += (m - darkMean) * (m - darkMean);
    // Divides by the number of means: 100 and 104 have the mean 102 and the variance (4 + 4) / 2 =
    // 4.
    variance = means.empty() ? 0.0 : variance / static_cast<double>(means.size());
    const double lightMean = Qyr::Prismo::Tasks::Basic::GetImageMean(light);
    // A light image darker than the dark ones counts as no signal, not as a negative one.
    const double corrected = std::max(0.0, lightMean - darkMean);
    log.WriteInfo("dark image mean count " + FixedTwo(darkMean) + " light image mean count " + FixedTwo(lightMean) +
                  " dark image count variance " + FixedTwo(variance));
    // The signal must reach the larger of the two: a variance of 4 asks for 16 counts unless
    // minimumSignal is higher. Reaching the limit exactly is enough.
    const double limit = std::max(minimumSignal, 4 * variance);
    if (corrected >= limit) {
        progress(7.5, AdjustZeroLossPeakQuarryAlgorithmDetail::Widen("Image detected on camera. (corrected) counts: " + FixedTwo(corrected)));
        return;
    }
    progress(7.5, AdjustZeroLossPeakQuarryAlgorithmDetail::Widen("No image detected on camera. (corrected) counts: " + FixedTwo(corrected)));
    throw AdjustZlpException(2, "No image detected on camera");
}

void AdjustZeroLossPeakQuarryAlgorithm::SetUpSlit()
{
    progress(10, L"Setting up slit");
    energyFilter.GetSlit().Insert();
    auto& slitService = energyFilter.GetEnergyFilterService().GetQyrEnergyFilterService().GetSlitService();
    const double zeroEnergy = slitService.GetPositionZeroEnergy(0);
    // Each move is waited for before the next starts, and the second before the search takes its
    // first image.
    slitService.StartMove(0, zeroEnergy);
    slitService.WaitForMove();
    slitService.StartMove(1, 0);
    slitService.WaitForMove();
}

// Takes the absolute calibration, not a shift; the caller has already added the base.
void AdjustZeroLossPeakQuarryAlgorithm::ApplyZeroLossPeakShift(double calibration)
{
    energyFilter.GetEnergyFilterZeroLossPeakCalibration().SetValue(calibration);
    // The wait lies between the change and the next image; a delay of zero skips it.
    if (settleDelay.count() > 0)
        Qyr::Clock::SleepFor(settleDelay);
}

} // namespace Qyr::Prismo::Tasks::EnergyFilter

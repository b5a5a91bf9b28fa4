#pragma once
// The zero-loss-peak search of the integrated (in-column) energy filter. With the slit retracted
// the camera sees the full signal, with the beam blanked the dark level; a threshold matrix is
// blended between the two. With the slit inserted each trial shift is applied as an offset to the
// zero-loss-peak calibration, the camera image is reduced to block means and counts as seen when
// more than half of the blocks exceed the threshold. Constant steps from 0 find a bracket over
// which seen changes, bisection narrows it to the tolerance, and the upper end is added to the
// calibration. Everything leaves through four callbacks the task hands in.

#include "Qyr/Prismo/Tasks/EnergyFilter/IAdjustZeroLossPeakQuarryTask.h"
#include "Qyr/Prismo/Tasks/TaskState.h"

#include <Qyr/Prismo/Unmanaged/MicroscopeImage.h>

#include <opencv2/core.hpp>

#include <chrono>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

namespace Qyr::Tem::Kelvo {
class IColumn;
class IEnergyFilter;
class IEnergyFilterAperture;
class IInstrument;
} // namespace Qyr::Tem::Kelvo

namespace Qyr::Prismo::Tasks::EnergyFilter {

// One search image as the diagnostics table shows it.
struct AlgorithmStep {
    std::int32_t Iteration;   // search images taken before this one
    double ZlpShift;          // the trial shift
    double SeeImage;          // -1, 0 or +1: sign of (blocks above the threshold - half the blocks)
};

// A search that ended with a result code instead of a shift: 2 no image on the camera, 3 the
// iteration cap. The task turns it into a result.
class AdjustZlpException : public Qyr::Prismo::Tasks::Unmanaged::TaskException {
public:
    AdjustZlpException(std::int32_t code, std::string message);
    std::int32_t Code;
};

class AdjustZeroLossPeakQuarryAlgorithm;

// The function the search brackets and bisects: +1 when the image at a trial shift is seen, -1
// otherwise. Copies share the cache, the image counter and the threshold.
class ImageSeenFunction {
public:
    ImageSeenFunction(AdjustZeroLossPeakQuarryAlgorithm& algorithm, cv::Mat threshold);
    std::int32_t operator()(double shift) const;
    // Search images taken so far.
    std::int32_t ImageCount() const { return state->imageCounter; }

private:
    struct State {
        AdjustZeroLossPeakQuarryAlgorithm* algorithm;
        std::map<double, std::int32_t> cache;
        std::int32_t imageCounter = 0;
        cv::Mat threshold;
        std::int32_t elements = 0;
    };
    std::shared_ptr<State> state;
};

// Blanks the beam for the dark images (reporting 5, "Blanking beam", then settling 1000 ms) unless
// it already was blanked, and unblanks it when it ends (9, "Unblanking beam", 1000 ms) if it
// blanked it, also when the scope is left by an exception.
class BeamBlankGuard {
public:
    BeamBlankGuard(Qyr::Tem::Kelvo::IColumn& column, std::function<void(double, const std::wstring&)> progress);
    ~BeamBlankGuard() noexcept(false);
    BeamBlankGuard(const BeamBlankGuard&) = delete;
    BeamBlankGuard& operator=(const BeamBlankGuard&) = delete;

private:
    Qyr::Tem::Kelvo::IColumn& column;
    std::function<void(double, const std::wstring&)> progress;
    bool wasBlanked;
    std::chrono::milliseconds settleDelay{1000};
};

class AdjustZeroLossPeakQuarryAlgorithm {
public:
    using ImageType = Unmanaged::ImageType;
    using AcquireImageCallback = std::function<Qyr::Prismo::Unmanaged::MicroscopeImage(ImageType, const std::wstring&)>;
    using ProgressCallback = std::function<void(double, const std::wstring&)>;
    using ReportStepCallback = std::function<void(const AlgorithmStep&)>;
    using CheckPointCallback = std::function<void()>;

    // Captures the slit, both energy shifts and the calibration value, then sets both shifts to 0.
    AdjustZeroLossPeakQuarryAlgorithm(Unmanaged::IAdjustZeroLossPeakQuarryTask* task, Qyr::Tem::Kelvo::IEnergyFilter& energyFilter,
                                      Qyr::Tem::Kelvo::IInstrument& instrument, AcquireImageCallback acquireImage,
                                      ProgressCallback progress, ReportStepCallback reportStep, CheckPointCallback checkPoint);
    // Puts back the slit, the shifts, the calibration value (the found one after a success) and
    // the aperture; a failing step is logged and the next one still runs.
    ~AdjustZeroLossPeakQuarryAlgorithm();
    AdjustZeroLossPeakQuarryAlgorithm(const AdjustZeroLossPeakQuarryAlgorithm&) = delete;
    AdjustZeroLossPeakQuarryAlgorithm& operator=(const AdjustZeroLossPeakQuarryAlgorithm&) = delete;

    // The whole search; returns the shift added to the calibration.
    double Run();

    void SetPrerequisites();
    void BuildThresholdImage(cv::Mat& threshold);
    void CheckSignalToNoiseRatio(const Qyr::Prismo::Unmanaged::MicroscopeImage& light,
                                 const std::vector<Qyr::Prismo::Unmanaged::MicroscopeImage>& darkImages);
    void SetUpSlit();
    void ApplyZeroLossPeakShift(double calibration);

private:
    friend class ImageSeenFunction;

    bool slitWasInserted = false;
    double initialHighTensionEnergyShift = 0;
    double initialPrismEnergyShift = 0;
    double zeroLossPeakCalibration = 0;
    std::shared_ptr<Qyr::Tem::Kelvo::IEnergyFilterAperture> previousAperture;
    const double outlierFactor = 12;
    const double minimumSignal = 20;
    const std::chrono::milliseconds settleDelay{200};
    Unmanaged::IAdjustZeroLossPeakQuarryTask* task;
    Qyr::Tem::Kelvo::IEnergyFilter& energyFilter;
    Qyr::Tem::Kelvo::IInstrument& instrument;
    ProgressCallback progress;
    ReportStepCallback reportStep;
    AcquireImageCallback acquireImage;
    CheckPointCallback checkPoint;
};

} // namespace Qyr::Prismo::Tasks::EnergyFilter

#pragma once
// The acquisition profiler: start-up, STEM, spectrum-imaging and camera durations. When an item
// stops, its report line ("<name> {...}") becomes the profiler's last result and is written as a
// debug record of the channel "Profiler". Switched off, every accessor hands out one inert item.

#include "CommonExport.h"
#include "Diagnostics/LoggerFwd.h"
#include "DisplayBuffers/ImagingTypes.h"

#include <fastsignals/function.h>
#include <fastsignals/signal.h>

#include <chrono>
#include <cstdint>
#include <memory>
#include <mutex>
#include <set>
#include <string>

namespace Qyr::Oskel::Profiling {

class COMMON_EXPORT CameraParameters {
public:
    CameraParameters(const Imaging::rectangle<int>& readOutArea, double exposureTime,
                     const Imaging::size_2d<int>& binning, int framesCombined);
    CameraParameters(const CameraParameters&);
    CameraParameters& operator=(const CameraParameters&);
    virtual ~CameraParameters();
    std::string ToString() const;

private:
    CameraParameters();
    Imaging::rectangle<int> m_ReadOutArea;
    double m_ExposureTime = 0;
    Imaging::size_2d<int> m_Binning;
    int m_FramesCombined = 0;
};

class COMMON_EXPORT ScanParameters {
public:
    ScanParameters(const Imaging::size_2d<unsigned>& imageSize, const Imaging::rectangle<double>& selectedArea,
                   double dwellTime, std::uint64_t framesRequested, std::uint64_t numberOfDetectors);
    ScanParameters(const ScanParameters&);
    ScanParameters& operator=(const ScanParameters&);
    virtual ~ScanParameters();
    std::string ToString() const;

private:
    ScanParameters();
    double m_DwellTime = 0;
    Imaging::size_2d<unsigned> m_ImageSize;
    Imaging::rectangle<double> m_SelectedArea;
    std::uint64_t m_FramesRequested = 0;
    std::uint64_t m_NumberOfDetectors = 0;
};

class COMMON_EXPORT SpectrumImagingParameters {
public:
    explicit SpectrumImagingParameters(const std::set<int>& selectedElements);
    SpectrumImagingParameters(const SpectrumImagingParameters&);
    SpectrumImagingParameters& operator=(const SpectrumImagingParameters&);
    virtual ~SpectrumImagingParameters();
    std::string ToString() const;

private:
    SpectrumImagingParameters();
    std::set<int> m_SelectedElements;
};

class COMMON_EXPORT Item {
public:
    using TimePoint = std::chrono::steady_clock::time_point;

    explicit Item(const std::string& name);
    virtual ~Item();
    Item(const Item&) = delete;
    Item& operator=(const Item&) = delete;

    virtual void Reset();
    // The first Start sets the start; a Start while running becomes the next start.
    virtual void Start();
    // Sets the stop, then emits Stopped on the calling thread.
    virtual void Stop();
    virtual std::string ToString() const;

    bool IsRunning() const;
    std::string Name();
    fastsignals::connection ConnectStoppedSignal(fastsignals::function<void()> slot);

protected:
    // Seconds between two set points (whole microseconds), -1 when either is not set.
    static float GetDuration(TimePoint earlier, TimePoint later);

    std::string m_Name;
    mutable std::mutex m_Mutex;
    TimePoint m_Start{};
    TimePoint m_Stop{};
    TimePoint m_NextStart{};
    fastsignals::signal<void()> m_Stopped;

    // Reset's work on the time points; the caller holds m_Mutex.
    void ResetTimesLocked();

private:
    void Init();
};

class COMMON_EXPORT AcquisitionItem : public Item {
public:
    explicit AcquisitionItem(const std::string& name);
    ~AcquisitionItem() override;

    void Reset() override;
    std::string ToString() const override;
    virtual void SetParameters(std::unique_ptr<CameraParameters> parameters);
    virtual void SetParameters(std::unique_ptr<SpectrumImagingParameters> parameters);
    virtual void SetParameters(std::unique_ptr<ScanParameters> parameters);
    virtual void AcquisitionStarted();
    virtual void AcquisitionStopped();
    virtual void FlushStarted();
    virtual void FlushStopped();
    virtual void FrameComplete(long frame);

private:
    void Init();
    void SetNow(TimePoint& point);

    std::unique_ptr<ScanParameters> m_ScanParameters;
    std::unique_ptr<SpectrumImagingParameters> m_SpectrumImagingParameters;
    std::unique_ptr<CameraParameters> m_CameraParameters;
    TimePoint m_AcquisitionStarted{};
    TimePoint m_AcquisitionStopped{};
    TimePoint m_FlushStarted{};
    TimePoint m_FlushStopped{};
    std::set<long> m_Frames;
};

// The item every accessor returns while profiling is off: does nothing, reports nothing.
class COMMON_EXPORT DummyAcquisitionItem : public AcquisitionItem {
public:
    DummyAcquisitionItem();
    ~DummyAcquisitionItem() override;
    void Reset() override;
    void Start() override;
    void Stop() override;
    std::string ToString() const override;
    void SetParameters(std::unique_ptr<CameraParameters> parameters) override;
    void SetParameters(std::unique_ptr<SpectrumImagingParameters> parameters) override;
    void SetParameters(std::unique_ptr<ScanParameters> parameters) override;
    void AcquisitionStarted() override;
    void AcquisitionStopped() override;
    void FlushStarted() override;
    void FlushStopped() override;
    void FrameComplete(long frame) override;
};

class COMMON_EXPORT Profiler {
public:
    static Profiler* GetInstance();

    Profiler();
    virtual ~Profiler();
    Profiler(const Profiler&) = delete;
    Profiler& operator=(const Profiler&) = delete;

    // Disabling also empties the last result.
    void Enable(bool enable);
    Item& Startup();
    AcquisitionItem& Stem();
    AcquisitionItem& SI();
    AcquisitionItem& Camera();
    // The first running of Stem, SI and Camera; the inert item when none runs.
    AcquisitionItem& RunningAcquisitionItem();
    std::string GetResult() const;

    static std::once_flag m_Once;
    static std::unique_ptr<Profiler> m_Instance;

private:
    void OnItemStopped(Item& item);

    Item m_Startup;
    AcquisitionItem m_Stem;
    AcquisitionItem m_SpectrumImaging;
    AcquisitionItem m_Camera;
    DummyAcquisitionItem m_DisabledItem;
    std::string m_Result;
    std::unique_ptr<Logger::LoggerType> m_Logger;
    bool m_Enabled;
    // Guards m_Result and m_Enabled against reports made on acquisition threads.
    mutable std::mutex m_ResultMutex;
};

} // namespace Qyr::Oskel::Profiling

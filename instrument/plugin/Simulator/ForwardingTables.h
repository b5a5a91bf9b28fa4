/*
 * Rows become code when a table is given a macro: one macro turns them into override declarations
 * in a class, another into definitions that call the same method on m_real inside a traced lambda.
 * Parameters, arguments and samples are each wrapped in parentheses so that their commas do not
 * split the row; a result type has no such wrapping and must not contain a bare comma. Since
 * declarations carry `override`, a row that does not match the interface fails to compile. An
 * operation a class writes by hand must stay out of the table that class uses, or it would be
 * defined twice.
 */
#pragma once
// The operations the simulated devices pass to the real object unchanged, one table per interface.
// Each row is X(result, name, (parameters), (arguments), (sample arguments)): the simulated classes
// declare and define their forwarding from the rows, and the forwarding tests build a recording
// double of each interface and call every row with its sample arguments from the same rows.

// IDetector, then the forwarded operations of ICameraDetector (CreateContext, CreateTask and
// CreateCameraRecordingTask are the simulated detectors' own).
#define QYR_SIMULATED_DETECTOR_OPERATIONS(X)                                                                                   \
    X(std::wstring, Name, (), (), ())                                                                                        \
    X(bool, IsRetractable, (), (), ())                                                                                       \
    X(DetectorInsertionState, GetInsertionState, (), (), ())                                                                 \
    X(void, Insert, (), (), ())                                                                                              \
    X(void, BeginInsert, (), (), ())                                                                                         \
    X(void, WaitForInsert, (), (), ())                                                                                       \
    X(void, Retract, (), (), ())                                                                                             \
    X(void, BeginRetract, (), (), ())                                                                                        \
    X(void, WaitForRetract, (), (), ())                                                                                      \
    X(void, WaitForSettling, (), (), ())                                                                                     \
    X(bool, IsAvailable, (), (), ())                                                                                         \
    X(bool, IsEnabled, (), (), ())                                                                                           \
    X(void, Enable, (), (), ())                                                                                              \
    X(void, Disable, (), (), ())                                                                                             \
    X(Subscription, SubscribeInsertionStateChanged, (std::function<void(DetectorInsertionState)> callback), (std::move(callback)), \
      (std::function<void(DetectorInsertionState)>()))                                                                       \
    X(Qyr::Imaging::rectangle<int>, GetMaximumReadOutArea, (), (), ())                                                            \
    X(std::shared_ptr<ICameraDetectorExposureSettings>, CreateExposureSettings, (), (), ())                                  \
    X(Qyr::Imaging::size_2d<double>, GetPixelSize, (), (), ())                                                                    \
    X(CameraLocation, GetLocation, (), (), ())                                                                               \
    X(double, GetPositionFactor, (), (), ())                                                                                 \
    X(bool, IsDoseSensitive, (), (), ())                                                                                     \
    X(std::vector<CameraCorrectionMode>, GetSupportedCorrectionModes, (), (), ())                                            \
    X(std::vector<CameraShutter>, GetAvailableShutters, (), (), ())                                                          \
    X(CameraShutter, GetShutter, (), (), ())                                                                                 \
    X(void, SetShutter, (CameraShutter shutter), (shutter), (CameraShutter::PostSpecimen))                                   \
    X(std::vector<Qyr::Imaging::size_2d<int>>, GetSupportedPixelBinningValues, (), (), ())                                        \
    X(bool, SupportsContinuousImageAcquisition, (), (), ())                                                                  \
    X(bool, SupportsSingleImageAcquisition, (), (), ())                                                                      \
    X(bool, IsViewSupported, (), (), ())                                                                                     \
    X(std::shared_ptr<ICameraDetectorViewSettings>, CreateViewSettings, (), (), ())                                          \
    X(bool, IsRecordingSupported, (), (), ())                                                                                \
    X(std::shared_ptr<ICameraDetectorRecordingContext>, CreateRecordingContext, (), (), ())                                  \
    X(std::int32_t, GetAvailableRecordingLength, (std::shared_ptr<ICameraDetectorContext> context), (std::move(context)),   \
      (std::shared_ptr<ICameraDetectorContext>()))                                                                           \
    X(bool, IsSuperResolutionSupported, (), (), ())                                                                          \
    X(std::vector<std::int32_t>, GetSupportedSuperResolution, (), (), ())                                                    \
    X(bool, IsFractionStorageParametersSupported, (), (), ())                                                                \
    X(std::vector<ImageFileFormat>, GetSupportedFileFormats, (), (), ())                                                     \
    X(std::vector<DoseFractionsDataFormat>, GetSupportedDoseFractionDataFormats, (), (), ())                                 \
    X(bool, IsCameraTemperatureControlSupported, (), (), ())                                                                 \
    X(std::shared_ptr<ICameraTemperatureControl>, GetCameraTemperatureControl, (), (), ())                                   \
    X(std::vector<CameraFractionationType>, GetSupportedFractionationTypes, (), (), ())                                      \
    X(bool, IsDoseProtectorCalibrationNeededOnGunShiftChange, (), (), ())

// The forwarded operations of ICameraDetectorContext (GetOutput and the latency performance mode
// are the simulated contexts' own; GetDetector, which answers a reference, is forwarded by hand).
#define QYR_SIMULATED_CONTEXT_OPERATIONS(X)                                                                                    \
    X(CameraAcquisitionMode, GetAcquisitionMode, (), (), ())                                                                 \
    X(void, SetAcquisitionMode, (CameraAcquisitionMode mode), (mode), (CameraAcquisitionMode::Continuous))                  \
    X(Qyr::Imaging::rectangle<int>, GetReadoutArea, (), (), ())                                                                   \
    X(void, SetReadoutArea, (const Qyr::Imaging::rectangle<int>& rect), (rect), (Qyr::Imaging::rectangle<int>{1, 2, 3, 4}))            \
    X(Qyr::Imaging::size_2d<int>, GetPixelBinning, (), (), ())                                                                    \
    X(void, SetPixelBinning, (const Qyr::Imaging::size_2d<int>& size2d), (size2d), (Qyr::Imaging::size_2d<int>{2, 4}))                 \
    X(std::shared_ptr<ICameraDetectorExposureSettings>, GetExposureSettings, (), (), ())                                     \
    X(void, SetExposureSettings, (std::shared_ptr<ICameraDetectorExposureSettings> settings), (std::move(settings)),         \
      (std::shared_ptr<ICameraDetectorExposureSettings>()))                                                                  \
    X(CameraCorrectionMode, GetCorrectionMode, (), (), ())                                                                   \
    X(void, SetCorrectionMode, (CameraCorrectionMode mode), (mode), (CameraCorrectionMode::DarkAndGain))                    \
    X(bool, IsElectronCountingSupported, (), (), ())                                                                         \
    X(bool, GetElectronCounting, (), (), ())                                                                                 \
    X(void, SetElectronCounting, (bool enable), (enable), (true))                                                            \
    X(bool, IsAlignIntegratedImageSupported, (), (), ())                                                                     \
    X(bool, GetAlignIntegratedImage, (), (), ())                                                                             \
    X(void, SetAlignIntegratedImage, (bool enable), (enable), (true))                                                        \
    X(bool, IsSubFrameCombiningSupported, (), (), ())                                                                        \
    X(std::int32_t, GetNumberOfCombinedSubFrames, (), (), ())                                                                \
    X(void, SetNumberOfCombinedSubFrames, (std::int32_t numberOfSubFrames), (numberOfSubFrames), (3))                        \
    X(bool, IsCorrelatedDoubleSamplingSupported, (), (), ())                                                                 \
    X(bool, GetCorrelatedDoubleSampling, (), (), ())                                                                         \
    X(void, SetCorrelatedDoubleSampling, (bool enable), (enable), (true))                                                    \
    X(bool, IsAlignSubFramesSupported, (), (), ())                                                                           \
    X(bool, GetAlignSubFrames, (), (), ())                                                                                   \
    X(void, SetAlignSubFrames, (bool enable), (enable), (true))                                                              \
    X(bool, IsCloseShutterDuringReadoutSupported, (), (), ())                                                                \
    X(bool, GetCloseShutterDuringReadout, (), (), ())                                                                        \
    X(void, SetCloseShutterDuringReadout, (bool enable), (enable), (true))                                                   \
    X(bool, Revise, (), (), ())                                                                                              \
    X(bool, IsViewSupported, (), (), ())                                                                                     \
    X(std::shared_ptr<ICameraDetectorViewSettings>, GetViewSettings, (), (), ())                                             \
    X(void, SetViewSettings, (std::shared_ptr<ICameraDetectorViewSettings> settings), (std::move(settings)),                 \
      (std::shared_ptr<ICameraDetectorViewSettings>()))                                                                      \
    X(bool, IsFinalImageRecordingSupported, (), (), ())                                                                      \
    X(bool, GetFinalImageRecording, (), (), ())                                                                              \
    X(void, SetFinalImageRecording, (bool enable), (enable), (true))                                                         \
    X(std::wstring, GetRecordingLabel, (), (), ())                                                                           \
    X(void, SetRecordingLabel, (const std::wstring& label), (label), (std::wstring(L"label")))                              \
    X(std::int32_t, GetNumberOfFrames, (), (), ())                                                                           \
    X(bool, IsSuperResolutionSupported, (), (), ())                                                                          \
    X(std::int32_t, GetStoredSuperResolutionFactor, (), (), ())                                                              \
    X(void, SetStoredSuperResolutionFactor, (std::int32_t factor), (factor), (2))                                            \
    X(bool, IsFractionStorageParametersSupported, (), (), ())                                                                \
    X(std::shared_ptr<ICameraDetectorDoseFractionsStorageParameters>, GetFractionStorageParameters, (), (), ())              \
    X(void, SetFractionStorageParameters, (std::shared_ptr<ICameraDetectorDoseFractionsStorageParameters> parameters),       \
      (std::move(parameters)), (std::shared_ptr<ICameraDetectorDoseFractionsStorageParameters>()))                           \
    X(std::shared_ptr<ICameraDetectorFractionationType>, GetFractionation, (), (), ())                                       \
    X(void, SetFractionation, (std::shared_ptr<ICameraDetectorFractionationType> fractionation), (std::move(fractionation)), \
      (std::shared_ptr<ICameraDetectorFractionationType>()))

// What IVistrelDetectorContext adds: all forwarded.
#define QYR_SIMULATED_VISTREL_CONTEXT_OPERATIONS(X)                                                                            \
    X(double, GetGain, (), (), ())                                                                                           \
    X(void, SetGain, (double gain), (gain), (2.5))                                                                           \
    X(Qyr::Imaging::range<double>, GetGainRange, (), (), ())

// The operations of the simulated camera task that pass to the real task unchanged.
#define QYR_SIMULATED_TASK_OPERATIONS(X)                                                                                       \
    X(TaskState, GetState, (), (), ())                                                                                       \
    X(bool, IsStartable, (), (), ())                                                                                         \
    X(void, Start, (), (), ())                                                                                               \
    X(void, Stop, (), (), ())                                                                                                \
    X(void, Abort, (), (), ())                                                                                               \
    X(Subscription, SubscribeTaskStateChanged, (std::function<void(TaskState)> callback), (std::move(callback)),            \
      (std::function<void(TaskState)>()))                                                                                    \
    X(Subscription, SubscribeTaskFailed, (std::function<void(std::int32_t, const std::string&)> callback),                  \
      (std::move(callback)), (std::function<void(std::int32_t, const std::string&)>()))                                      \
    X(std::int32_t, GetNumberOfFrames, (), (), ())                                                                           \
    X(void, SetNumberOfFrames, (std::int32_t nrOfFrames), (nrOfFrames), (5))

// Declares one row as an override.
#define QYR_SIMULATED_DECLARE(Result, Name, Parameters, Arguments, Samples) Result Name Parameters override;
// Widens a string literal.
#define QYR_SIMULATED_WIDEN_(text) L##text
// The extra step lets macros in the argument expand before the L is pasted on. The paste touches
// just the first literal; the neighbouring plain literals join it as wide text, so class
// CameraDetector and row Insert give L"Qyr::Tem::Kelvo::Simulator::CameraDetector::Insert". The
// forwarding macro below uses this for the trace name. It finds RunTraced by its short name, so a
// file that expands it needs a using declaration first. Its lambda states Result as the return
// type, which suits void rows as well and keeps the forwarded type exactly as the row gives it.
#define QYR_SIMULATED_WIDEN(text) QYR_SIMULATED_WIDEN_(text)
// Defines one row in class `Class` (a name in Qyr::Tem::Kelvo::Simulator whose real object is
// `m_real`): the call pattern's traced form with the operation's qualified name.
#define QYR_SIMULATED_FORWARD(Class, Result, Name, Parameters, Arguments)                                                      \
    Result Class::Name Parameters                                                                                            \
    {                                                                                                                        \
        return RunTraced(QYR_SIMULATED_WIDEN("Qyr::Tem::Kelvo::Simulator::" #Class "::" #Name),                                \
                         [&]() -> Result { return m_real->Name Arguments; });                                                \
    }

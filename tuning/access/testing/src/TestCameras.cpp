// The test double's cameras, screen and protector.
#include "GantryTesting/TestCameras.h"

#include "Keelson/Exceptions.h"
#include "Keelson/TypeNames.h"

#include <pixelbank/Pixelbank.h>

#include <algorithm>
#include <cstring>
#include <type_traits>

namespace Qyr::Prismo::Testing {

namespace Kelvo = Qyr::Tem::Kelvo;
using Kelvo::Unscripted::Raise;

// ---- TestFrameFeed ---------------------------------------------------------------------------------

TestFrameFeed::TestFrameFeed(TestCallLog& log, ATL::CComPtr<MetadataLib::IMetadata> metadata, int width, int height,
                             TestPixelFunction pixels)
    : log_(log), metadata_(std::move(metadata)), width_(width), height_(height), pixels_(std::move(pixels))
{
}

TestFrameFeed::~TestFrameFeed() = default;

ATL::CComPtr<Flumen::IPipelineSource> TestFrameFeed::Output()
{
    std::lock_guard lock(mutex_);
    if (!input_) {
        const HRESULT made = ::CoCreateInstance(Conduvia::CLSID_InputFilter, nullptr, CLSCTX_ALL, __uuidof(Conduvia::IInputFilter),
                                                reinterpret_cast<void**>(&input_.p));
        if (FAILED(made))
            throw Kelvo::KelvoException("The test camera could not make its input filter.");
    }
    ATL::CComPtr<Flumen::IPipelineSource> output;
    if (FAILED(input_->get_Output(&output.p)))
        throw Kelvo::KelvoException("The test camera's input filter has no output.");
    return output;
}

int TestFrameFeed::Send()
{
    Output();
    std::lock_guard lock(mutex_);
    const int serial = ++serial_;
    ATL::CComPtr<Pixelbank::IRawImage2> image;
    if (FAILED(PixelbankStandIn::CreatePackedImage(width_, height_, 16, 0, &image.p)))
        throw Kelvo::KelvoException("The test camera could not make a frame.");
    PixelbankStandIn::RawImageLayout layout;
    BYTE* pixels = nullptr;
    if (FAILED(PixelbankStandIn::ReadLayout(image, layout, &pixels)))
        throw Kelvo::KelvoException("The test camera could not fill a frame.");
    for (int y = 0; y < height_; ++y)
        for (int x = 0; x < width_; ++x) {
            const auto value = pixels_ ? pixels_(serial, x, y) : static_cast<std::uint16_t>(serial);
            if (x == 0 && y == 0)
                firstPixel_ = value;
            std::memcpy(pixels + layout.dataOffset + y * layout.rowStride + x * layout.pixelStride, &value, 2);
        }
    input_->put_Metadata(metadata_);
    if (FAILED(input_->SendImage(image)))
        throw Kelvo::KelvoException("The test camera could not send a frame.");
    input_->Flush();
    log_.Record("frame " + std::to_string(serial));
    return serial;
}

void TestFrameFeed::OnRead()
{
    if (streaming_)
        Send();
}

// ---- TestExposureSettings ---------------------------------------------------------------------------

GUID TestExposureSettings::GetType() { Raise("ICameraDetectorExposureSettings::GetType"); }
void TestExposureSettings::SetExposureTime(double exposureTime)
{
    log_.Record("ICameraDetectorExposureSettings::SetExposureTime");
    time_ = exposureTime;
}
double TestExposureSettings::GetExposureTime()
{
    log_.Record("ICameraDetectorExposureSettings::GetExposureTime");
    return time_;
}
bool TestExposureSettings::IsFrameTimeSupported() { Raise("ICameraDetectorExposureSettings::IsFrameTimeSupported"); }
void TestExposureSettings::SetFrameTime(double) { Raise("ICameraDetectorExposureSettings::SetFrameTime"); }
double TestExposureSettings::GetFrameTime() { Raise("ICameraDetectorExposureSettings::GetFrameTime"); }
bool TestExposureSettings::IsExposureAndFrameTimeSupported() { Raise("ICameraDetectorExposureSettings::IsExposureAndFrameTimeSupported"); }
void TestExposureSettings::SetExposureAndFrameTime(std::pair<double, double>) { Raise("ICameraDetectorExposureSettings::SetExposureAndFrameTime"); }
std::pair<double, double> TestExposureSettings::GetExposureAndFrameTime() { Raise("ICameraDetectorExposureSettings::GetExposureAndFrameTime"); }
double TestExposureSettings::GetEstimatedFrameTime() { Raise("ICameraDetectorExposureSettings::GetEstimatedFrameTime"); }
double TestExposureSettings::GetEstimatedExposureTime() { Raise("ICameraDetectorExposureSettings::GetEstimatedExposureTime"); }

// ---- TestContext -------------------------------------------------------------------------------------

template <class Base>
TestContext<Base>::TestContext(TestCameraBase& camera, TestContextValues values) : camera_(camera), values_(values)
{
}

template <class Base>
void TestContext<Base>::Record(const char* operation)
{
    camera_.Log().Record(std::string("ICameraDetectorContext::") + operation);
}

template <class Base>
std::shared_ptr<TestFrameFeed> TestContext<Base>::Feed()
{
    std::lock_guard lock(mutex_);
    if (!feed_) {
        const auto size = camera_.FrameSize();
        feed_ = std::make_shared<TestFrameFeed>(camera_.Log(), camera_.FrameMetadata(), size.first, size.second,
                                                camera_.PixelFunction());
    }
    return feed_;
}

template <class Base>
Kelvo::IDetector& TestContext<Base>::GetDetector()
{
    return dynamic_cast<Kelvo::IDetector&>(camera_);
}

template <class Base>
ATL::CComPtr<Flumen::IPipelineSource> TestContext<Base>::GetOutput()
{
    Record("GetOutput");
    auto feed = Feed();
    auto output = feed->Output();
    camera_.Instrument().Detectors().Register(output.p, feed);
    return output;
}

template <class Base>
void TestContext<Base>::SetLatencyPerformanceMode(Kelvo::LatencyPerformanceMode) { Raise("ICameraDetectorContext::SetLatencyPerformanceMode"); }
template <class Base>
Kelvo::LatencyPerformanceMode TestContext<Base>::GetLatencyPerformanceMode() { Raise("ICameraDetectorContext::GetLatencyPerformanceMode"); }

template <class Base>
Kelvo::CameraAcquisitionMode TestContext<Base>::GetAcquisitionMode()
{
    Record("GetAcquisitionMode");
    std::lock_guard lock(mutex_);
    return values_.acquisitionMode;
}
template <class Base>
void TestContext<Base>::SetAcquisitionMode(Kelvo::CameraAcquisitionMode mode)
{
    Record("SetAcquisitionMode");
    std::lock_guard lock(mutex_);
    values_.acquisitionMode = mode;
}
template <class Base>
Qyr::Imaging::rectangle<int> TestContext<Base>::GetReadoutArea()
{
    Record("GetReadoutArea");
    std::lock_guard lock(mutex_);
    return values_.readoutArea;
}
template <class Base>
void TestContext<Base>::SetReadoutArea(const Qyr::Imaging::rectangle<int>& rect)
{
    Record("SetReadoutArea");
    std::lock_guard lock(mutex_);
    values_.readoutArea = rect;
}
template <class Base>
Qyr::Imaging::size_2d<int> TestContext<Base>::GetPixelBinning()
{
    Record("GetPixelBinning");
    std::lock_guard lock(mutex_);
    return values_.binning;
}
template <class Base>
void TestContext<Base>::SetPixelBinning(const Qyr::Imaging::size_2d<int>& size2d)
{
    Record("SetPixelBinning");
    std::lock_guard lock(mutex_);
    values_.binning = size2d;
}
template <class Base>
std::shared_ptr<Kelvo::ICameraDetectorExposureSettings> TestContext<Base>::GetExposureSettings()
{
    Record("GetExposureSettings");
    std::lock_guard lock(mutex_);
    return exposure_;
}
template <class Base>
void TestContext<Base>::SetExposureSettings(std::shared_ptr<Kelvo::ICameraDetectorExposureSettings> settings)
{
    Record("SetExposureSettings");
    std::lock_guard lock(mutex_);
    exposure_ = std::move(settings);
}
template <class Base>
Kelvo::CameraCorrectionMode TestContext<Base>::GetCorrectionMode()
{
    Record("GetCorrectionMode");
    std::lock_guard lock(mutex_);
    return values_.correctionMode;
}
template <class Base>
void TestContext<Base>::SetCorrectionMode(Kelvo::CameraCorrectionMode mode)
{
    Record("SetCorrectionMode");
    std::lock_guard lock(mutex_);
    values_.correctionMode = mode;
}
template <class Base>
bool TestContext<Base>::IsElectronCountingSupported() { Raise("ICameraDetectorContext::IsElectronCountingSupported"); }
template <class Base>
bool TestContext<Base>::GetElectronCounting()
{
    Record("GetElectronCounting");
    std::lock_guard lock(mutex_);
    return values_.electronCounting;
}
template <class Base>
void TestContext<Base>::SetElectronCounting(bool enable)
{
    Record("SetElectronCounting");
    std::lock_guard lock(mutex_);
    values_.electronCounting = enable;
}
template <class Base>
bool TestContext<Base>::IsAlignIntegratedImageSupported()
{
    Record("IsAlignIntegratedImageSupported");
    std::lock_guard lock(mutex_);
    return values_.alignIntegratedImageSupported;
}
template <class Base>
bool TestContext<Base>::GetAlignIntegratedImage()
{
    Record("GetAlignIntegratedImage");
    std::lock_guard lock(mutex_);
    return values_.alignIntegratedImage;
}
template <class Base>
void TestContext<Base>::SetAlignIntegratedImage(bool enable)
{
    Record("SetAlignIntegratedImage");
    std::lock_guard lock(mutex_);
    values_.alignIntegratedImage = enable;
}
template <class Base>
bool TestContext<Base>::IsSubFrameCombiningSupported() { Raise("ICameraDetectorContext::IsSubFrameCombiningSupported"); }
template <class Base>
std::int32_t TestContext<Base>::GetNumberOfCombinedSubFrames()
{
    Record("GetNumberOfCombinedSubFrames");
    std::lock_guard lock(mutex_);
    return values_.combinedSubFrames;
}
template <class Base>
void TestContext<Base>::SetNumberOfCombinedSubFrames(std::int32_t) { Raise("ICameraDetectorContext::SetNumberOfCombinedSubFrames"); }
template <class Base>
bool TestContext<Base>::IsCorrelatedDoubleSamplingSupported() { Raise("ICameraDetectorContext::IsCorrelatedDoubleSamplingSupported"); }
template <class Base>
bool TestContext<Base>::GetCorrelatedDoubleSampling()
{
    Record("GetCorrelatedDoubleSampling");
    std::lock_guard lock(mutex_);
    return values_.correlatedDoubleSampling;
}
template <class Base>
void TestContext<Base>::SetCorrelatedDoubleSampling(bool) { Raise("ICameraDetectorContext::SetCorrelatedDoubleSampling"); }
template <class Base>
bool TestContext<Base>::IsAlignSubFramesSupported() { Raise("ICameraDetectorContext::IsAlignSubFramesSupported"); }
template <class Base>
bool TestContext<Base>::GetAlignSubFrames() { Raise("ICameraDetectorContext::GetAlignSubFrames"); }
template <class Base>
void TestContext<Base>::SetAlignSubFrames(bool) { Raise("ICameraDetectorContext::SetAlignSubFrames"); }
template <class Base>
bool TestContext<Base>::IsCloseShutterDuringReadoutSupported() { Raise("ICameraDetectorContext::IsCloseShutterDuringReadoutSupported"); }
template <class Base>
bool TestContext<Base>::GetCloseShutterDuringReadout() { Raise("ICameraDetectorContext::GetCloseShutterDuringReadout"); }
template <class Base>
void TestContext<Base>::SetCloseShutterDuringReadout(bool) { Raise("ICameraDetectorContext::SetCloseShutterDuringReadout"); }
template <class Base>
bool TestContext<Base>::Revise()
{
    Record("Revise");
    TestContextValues values;
    {
        std::lock_guard lock(mutex_);
        values = values_;
    }
    camera_.Revise(values);
    std::lock_guard lock(mutex_);
    const bool changed = !(values.readoutArea == values_.readoutArea) || !(values.binning == values_.binning);
    values_ = values;
    return !changed;
}
template <class Base>
bool TestContext<Base>::IsViewSupported() { Raise("ICameraDetectorContext::IsViewSupported"); }
template <class Base>
std::shared_ptr<Kelvo::ICameraDetectorViewSettings> TestContext<Base>::GetViewSettings() { Raise("ICameraDetectorContext::GetViewSettings"); }
template <class Base>
void TestContext<Base>::SetViewSettings(std::shared_ptr<Kelvo::ICameraDetectorViewSettings>) { Raise("ICameraDetectorContext::SetViewSettings"); }
template <class Base>
bool TestContext<Base>::IsFinalImageRecordingSupported() { Raise("ICameraDetectorContext::IsFinalImageRecordingSupported"); }
template <class Base>
bool TestContext<Base>::GetFinalImageRecording() { Raise("ICameraDetectorContext::GetFinalImageRecording"); }
template <class Base>
void TestContext<Base>::SetFinalImageRecording(bool) { Raise("ICameraDetectorContext::SetFinalImageRecording"); }
template <class Base>
std::wstring TestContext<Base>::GetRecordingLabel() { Raise("ICameraDetectorContext::GetRecordingLabel"); }
template <class Base>
void TestContext<Base>::SetRecordingLabel(const std::wstring&) { Raise("ICameraDetectorContext::SetRecordingLabel"); }
template <class Base>
std::int32_t TestContext<Base>::GetNumberOfFrames() { Raise("ICameraDetectorContext::GetNumberOfFrames"); }
template <class Base>
bool TestContext<Base>::IsSuperResolutionSupported() { Raise("ICameraDetectorContext::IsSuperResolutionSupported"); }
template <class Base>
std::int32_t TestContext<Base>::GetStoredSuperResolutionFactor() { Raise("ICameraDetectorContext::GetStoredSuperResolutionFactor"); }
template <class Base>
void TestContext<Base>::SetStoredSuperResolutionFactor(std::int32_t) { Raise("ICameraDetectorContext::SetStoredSuperResolutionFactor"); }
template <class Base>
bool TestContext<Base>::IsFractionStorageParametersSupported() { Raise("ICameraDetectorContext::IsFractionStorageParametersSupported"); }
template <class Base>
std::shared_ptr<Kelvo::ICameraDetectorDoseFractionsStorageParameters> TestContext<Base>::GetFractionStorageParameters()
{
    Raise("ICameraDetectorContext::GetFractionStorageParameters");
}
template <class Base>
void TestContext<Base>::SetFractionStorageParameters(std::shared_ptr<Kelvo::ICameraDetectorDoseFractionsStorageParameters>)
{
    Raise("ICameraDetectorContext::SetFractionStorageParameters");
}
template <class Base>
std::shared_ptr<Kelvo::ICameraDetectorFractionationType> TestContext<Base>::GetFractionation() { Raise("ICameraDetectorContext::GetFractionation"); }
template <class Base>
void TestContext<Base>::SetFractionation(std::shared_ptr<Kelvo::ICameraDetectorFractionationType>) { Raise("ICameraDetectorContext::SetFractionation"); }

template class TestContext<Kelvo::ICameraDetectorContext>;
template class TestContext<Kelvo::IVistrelDetectorContext>;

double TestScreenCameraContext::GetGain()
{
    camera_.Log().Record("IVistrelDetectorContext::GetGain");
    std::lock_guard lock(mutex_);
    return values_.gain;
}

void TestScreenCameraContext::SetGain(double gain)
{
    camera_.Log().Record("IVistrelDetectorContext::SetGain");
    std::lock_guard lock(mutex_);
    values_.gain = gain;
}

// ---- TestCameraTask -------------------------------------------------------------------------------

std::shared_ptr<TestFrameFeed> TestCameraTask::FeedOfContext()
{
    std::shared_ptr<Kelvo::ICameraDetectorContext> context;
    {
        std::lock_guard lock(mutex_);
        context = context_;
    }
    if (auto plain = std::dynamic_pointer_cast<TestCameraContext>(context))
        return plain->Feed();
    if (auto screen = std::dynamic_pointer_cast<TestScreenCameraContext>(context))
        return screen->Feed();
    throw Kelvo::KelvoException("The test camera task has no context of the test camera.");
}

void TestCameraTask::End()
{
    {
        std::lock_guard lock(mutex_);
        state_ = Kelvo::TaskState::Idle;
    }
    FeedOfContext()->SetStreaming(false);
}

Kelvo::TaskState TestCameraTask::GetState()
{
    log_.Record("ICameraDetectorTask::GetState");
    std::lock_guard lock(mutex_);
    return state_;
}
bool TestCameraTask::IsStartable() { Raise("ICameraDetectorTask::IsStartable"); }
void TestCameraTask::Start()
{
    log_.Record("ICameraDetectorTask::Start");
    auto feed = FeedOfContext();
    std::int32_t frames;
    {
        std::lock_guard lock(mutex_);
        if (state_ != Kelvo::TaskState::Idle)
            throw Kelvo::KelvoException("The test camera task is already running.");
        frames = frames_;
        state_ = Kelvo::TaskState::Active;
    }
    if (frames == 0) {
        feed->SetStreaming(true);
        return;
    }
    for (std::int32_t i = 0; i < frames; ++i)
        feed->Send();
    std::lock_guard lock(mutex_);
    state_ = Kelvo::TaskState::Idle;
}
void TestCameraTask::Stop()
{
    log_.Record("ICameraDetectorTask::Stop");
    FeedOfContext()->SetStreaming(false);
    std::lock_guard lock(mutex_);
    if (state_ == Kelvo::TaskState::Active)
        state_ = Kelvo::TaskState::Stopping;
}
void TestCameraTask::Abort()
{
    log_.Record("ICameraDetectorTask::Abort");
    FeedOfContext()->SetStreaming(false);
    std::lock_guard lock(mutex_);
    state_ = Kelvo::TaskState::Idle;
}
void TestCameraTask::Wait()
{
    log_.Record("ICameraDetectorTask::Wait");
    std::lock_guard lock(mutex_);
    if (state_ == Kelvo::TaskState::Stopping)
        state_ = Kelvo::TaskState::Idle;
}
Kelvo::Subscription TestCameraTask::SubscribeTaskStateChanged(std::function<void(Kelvo::TaskState)>)
{
    Raise("ICameraDetectorTask::SubscribeTaskStateChanged");
}
Kelvo::Subscription TestCameraTask::SubscribeTaskFailed(std::function<void(std::int32_t, const std::string&)>)
{
    Raise("ICameraDetectorTask::SubscribeTaskFailed");
}
std::int32_t TestCameraTask::GetNumberOfFrames()
{
    log_.Record("ICameraDetectorTask::GetNumberOfFrames");
    std::lock_guard lock(mutex_);
    return frames_;
}
void TestCameraTask::SetNumberOfFrames(std::int32_t nrOfFrames)
{
    log_.Record("ICameraDetectorTask::SetNumberOfFrames");
    std::lock_guard lock(mutex_);
    frames_ = nrOfFrames;
}
std::shared_ptr<Kelvo::ICameraDetectorContext> TestCameraTask::GetContext()
{
    log_.Record("ICameraDetectorTask::GetContext");
    std::lock_guard lock(mutex_);
    return context_;
}
void TestCameraTask::SetContext(std::shared_ptr<Kelvo::ICameraDetectorContext> context)
{
    log_.Record("ICameraDetectorTask::SetContext");
    std::lock_guard lock(mutex_);
    context_ = std::move(context);
}

// ---- TestCameraBase ---------------------------------------------------------------------------------

TestCameraBase::TestCameraBase(TestInstrument& instrument, std::wstring name) : instrument_(instrument), name_(std::move(name)) {}

TestCallLog& TestCameraBase::Log() { return instrument_.Calls(); }

std::wstring TestCameraBase::CameraName() const { return name_; }

void TestCameraBase::Record(const char* operation) { Log().Record(std::string("ICameraDetector::") + operation); }

void TestCameraBase::SetInserted(bool inserted)
{
    std::lock_guard lock(mutex_);
    insertion_ = inserted ? Kelvo::DetectorInsertionState::Inserted : Kelvo::DetectorInsertionState::Retracted;
}

void TestCameraBase::SetInsertTime(Qyr::Clock::Duration insertTime)
{
    std::lock_guard lock(mutex_);
    insertTime_ = insertTime;
}

void TestCameraBase::SetSupportedCorrectionModes(std::vector<Kelvo::CameraCorrectionMode> modes)
{
    std::lock_guard lock(mutex_);
    correctionModes_ = std::move(modes);
}

void TestCameraBase::SetSupports(bool single, bool continuous)
{
    single_ = single;
    continuous_ = continuous;
}

void TestCameraBase::SetPresent(const TestContextValues& values)
{
    std::lock_guard lock(mutex_);
    present_ = values;
}

TestContextValues TestCameraBase::Present() const
{
    std::lock_guard lock(mutex_);
    return present_;
}

void TestCameraBase::SetReviser(std::function<void(TestContextValues&)> reviser)
{
    std::lock_guard lock(mutex_);
    reviser_ = std::move(reviser);
}

void TestCameraBase::Revise(TestContextValues& values)
{
    std::function<void(TestContextValues&)> reviser;
    {
        std::lock_guard lock(mutex_);
        reviser = reviser_;
    }
    if (reviser)
        reviser(values);
}

void TestCameraBase::SetFrameMetadata(ATL::CComPtr<MetadataLib::IMetadata> metadata)
{
    std::lock_guard lock(mutex_);
    metadata_ = std::move(metadata);
}

ATL::CComPtr<MetadataLib::IMetadata> TestCameraBase::FrameMetadata() const
{
    std::lock_guard lock(mutex_);
    return metadata_;
}

void TestCameraBase::SetFrameSize(int width, int height)
{
    std::lock_guard lock(mutex_);
    frameWidth_ = width;
    frameHeight_ = height;
}

std::pair<int, int> TestCameraBase::FrameSize() const
{
    std::lock_guard lock(mutex_);
    return {frameWidth_, frameHeight_};
}

void TestCameraBase::SetPixelFunction(TestPixelFunction pixels)
{
    std::lock_guard lock(mutex_);
    pixelFunction_ = std::move(pixels);
}

TestPixelFunction TestCameraBase::PixelFunction() const
{
    std::lock_guard lock(mutex_);
    return pixelFunction_;
}

std::vector<std::shared_ptr<Kelvo::ICameraDetectorContext>> TestCameraBase::Contexts() const
{
    std::lock_guard lock(mutex_);
    return contexts_;
}

std::vector<std::shared_ptr<TestCameraTask>> TestCameraBase::Tasks() const
{
    std::lock_guard lock(mutex_);
    return tasks_;
}

Kelvo::DetectorInsertionState TestCameraBase::InsertionState()
{
    std::lock_guard lock(mutex_);
    if (insertion_ == Kelvo::DetectorInsertionState::Moving && Qyr::Clock::SteadyNow() >= insertedAt_)
        insertion_ = Kelvo::DetectorInsertionState::Inserted;
    return insertion_;
}

void TestCameraBase::StartInsert()
{
    std::lock_guard lock(mutex_);
    if (insertion_ == Kelvo::DetectorInsertionState::Inserted || insertion_ == Kelvo::DetectorInsertionState::Moving)
        return;
    insertion_ = Kelvo::DetectorInsertionState::Moving;
    insertedAt_ = Qyr::Clock::SteadyNow() + insertTime_;
}

void TestCameraBase::FinishInsert()
{
    Qyr::Clock::SteadyTime until;
    {
        std::lock_guard lock(mutex_);
        if (insertion_ != Kelvo::DetectorInsertionState::Moving)
            return;
        until = insertedAt_;
    }
    Qyr::Clock::SleepFor(until - Qyr::Clock::SteadyNow());
    InsertionState();
}

void TestCameraBase::Created(std::shared_ptr<Kelvo::ICameraDetectorContext> context)
{
    std::lock_guard lock(mutex_);
    contexts_.push_back(std::move(context));
}

std::shared_ptr<TestCameraTask> TestCameraBase::NewTask()
{
    auto task = std::make_shared<TestCameraTask>(Log());
    std::lock_guard lock(mutex_);
    tasks_.push_back(task);
    return task;
}

// ---- TestCameraDetector -------------------------------------------------------------------------------

template <class Base>
std::wstring TestCameraDetector<Base>::Name()
{
    Record("Name");
    return name_;
}
template <class Base>
bool TestCameraDetector<Base>::IsRetractable() { Raise("ICameraDetector::IsRetractable"); }
template <class Base>
Kelvo::DetectorInsertionState TestCameraDetector<Base>::GetInsertionState()
{
    Record("GetInsertionState");
    return InsertionState();
}
template <class Base>
void TestCameraDetector<Base>::Insert()
{
    Record("Insert");
    StartInsert();
}
template <class Base>
void TestCameraDetector<Base>::BeginInsert() { Raise("ICameraDetector::BeginInsert"); }
template <class Base>
void TestCameraDetector<Base>::WaitForInsert()
{
    Record("WaitForInsert");
    FinishInsert();
}
template <class Base>
void TestCameraDetector<Base>::Retract() { Raise("ICameraDetector::Retract"); }
template <class Base>
void TestCameraDetector<Base>::BeginRetract() { Raise("ICameraDetector::BeginRetract"); }
template <class Base>
void TestCameraDetector<Base>::WaitForRetract() { Raise("ICameraDetector::WaitForRetract"); }
template <class Base>
void TestCameraDetector<Base>::WaitForSettling() { Raise("ICameraDetector::WaitForSettling"); }
template <class Base>
bool TestCameraDetector<Base>::IsAvailable() { Raise("ICameraDetector::IsAvailable"); }
template <class Base>
bool TestCameraDetector<Base>::IsEnabled()
{
    Record("IsEnabled");
    return enabled_;
}
template <class Base>
void TestCameraDetector<Base>::Enable()
{
    Record("Enable");
    enabled_ = true;
}
template <class Base>
void TestCameraDetector<Base>::Disable() { Raise("ICameraDetector::Disable"); }
template <class Base>
Kelvo::Subscription TestCameraDetector<Base>::SubscribeInsertionStateChanged(std::function<void(Kelvo::DetectorInsertionState)>)
{
    Raise("ICameraDetector::SubscribeInsertionStateChanged");
}
template <class Base>
Qyr::Imaging::rectangle<int> TestCameraDetector<Base>::GetMaximumReadOutArea() { Raise("ICameraDetector::GetMaximumReadOutArea"); }
template <class Base>
std::shared_ptr<Kelvo::ICameraDetectorContext> TestCameraDetector<Base>::CreateContext()
{
    Record("CreateContext");
    std::shared_ptr<Kelvo::ICameraDetectorContext> context;
    if constexpr (std::is_same_v<Base, Kelvo::IVistrelDetector>)
        context = std::make_shared<TestScreenCameraContext>(*this, Present());
    else
        context = std::make_shared<TestCameraContext>(*this, Present());
    Created(context);
    return context;
}
template <class Base>
std::shared_ptr<Kelvo::ICameraDetectorExposureSettings> TestCameraDetector<Base>::CreateExposureSettings()
{
    Record("CreateExposureSettings");
    return std::make_shared<TestExposureSettings>(Log(), exposureTime_);
}
template <class Base>
std::shared_ptr<Kelvo::ICameraDetectorTask> TestCameraDetector<Base>::CreateTask()
{
    Record("CreateTask");
    return NewTask();
}
template <class Base>
Qyr::Imaging::size_2d<double> TestCameraDetector<Base>::GetPixelSize()
{
    Record("GetPixelSize");
    std::lock_guard lock(mutex_);
    return pixelSize_;
}
template <class Base>
Kelvo::CameraLocation TestCameraDetector<Base>::GetLocation() { Raise("ICameraDetector::GetLocation"); }
template <class Base>
double TestCameraDetector<Base>::GetPositionFactor()
{
    Record("GetPositionFactor");
    return positionFactor_;
}
template <class Base>
bool TestCameraDetector<Base>::IsDoseSensitive()
{
    Record("IsDoseSensitive");
    return doseSensitive_;
}
template <class Base>
std::vector<Kelvo::CameraCorrectionMode> TestCameraDetector<Base>::GetSupportedCorrectionModes()
{
    Record("GetSupportedCorrectionModes");
    std::lock_guard lock(mutex_);
    return correctionModes_;
}
template <class Base>
std::vector<Kelvo::CameraShutter> TestCameraDetector<Base>::GetAvailableShutters() { Raise("ICameraDetector::GetAvailableShutters"); }
template <class Base>
Kelvo::CameraShutter TestCameraDetector<Base>::GetShutter()
{
    Record("GetShutter");
    return shutter_;
}
template <class Base>
void TestCameraDetector<Base>::SetShutter(Kelvo::CameraShutter shutter)
{
    Record("SetShutter");
    shutter_ = shutter;
}
template <class Base>
std::vector<Qyr::Imaging::size_2d<int>> TestCameraDetector<Base>::GetSupportedPixelBinningValues() { Raise("ICameraDetector::GetSupportedPixelBinningValues"); }
template <class Base>
bool TestCameraDetector<Base>::SupportsContinuousImageAcquisition()
{
    Record("SupportsContinuousImageAcquisition");
    return continuous_;
}
template <class Base>
bool TestCameraDetector<Base>::SupportsSingleImageAcquisition()
{
    Record("SupportsSingleImageAcquisition");
    return single_;
}
template <class Base>
bool TestCameraDetector<Base>::IsViewSupported() { Raise("ICameraDetector::IsViewSupported"); }
template <class Base>
std::shared_ptr<Kelvo::ICameraDetectorViewSettings> TestCameraDetector<Base>::CreateViewSettings() { Raise("ICameraDetector::CreateViewSettings"); }
template <class Base>
bool TestCameraDetector<Base>::IsRecordingSupported() { Raise("ICameraDetector::IsRecordingSupported"); }
template <class Base>
std::shared_ptr<Kelvo::ICameraDetectorRecordingContext> TestCameraDetector<Base>::CreateRecordingContext() { Raise("ICameraDetector::CreateRecordingContext"); }
template <class Base>
std::shared_ptr<Kelvo::ICameraDetectorRecordingTask> TestCameraDetector<Base>::CreateCameraRecordingTask(std::shared_ptr<Kelvo::ICameraDetectorTask>)
{
    Raise("ICameraDetector::CreateCameraRecordingTask");
}
template <class Base>
std::int32_t TestCameraDetector<Base>::GetAvailableRecordingLength(std::shared_ptr<Kelvo::ICameraDetectorContext>)
{
    Raise("ICameraDetector::GetAvailableRecordingLength");
}
template <class Base>
bool TestCameraDetector<Base>::IsSuperResolutionSupported() { Raise("ICameraDetector::IsSuperResolutionSupported"); }
template <class Base>
std::vector<std::int32_t> TestCameraDetector<Base>::GetSupportedSuperResolution() { Raise("ICameraDetector::GetSupportedSuperResolution"); }
template <class Base>
bool TestCameraDetector<Base>::IsFractionStorageParametersSupported() { Raise("ICameraDetector::IsFractionStorageParametersSupported"); }
template <class Base>
std::vector<Kelvo::ImageFileFormat> TestCameraDetector<Base>::GetSupportedFileFormats() { Raise("ICameraDetector::GetSupportedFileFormats"); }
template <class Base>
std::vector<Kelvo::DoseFractionsDataFormat> TestCameraDetector<Base>::GetSupportedDoseFractionDataFormats()
{
    Raise("ICameraDetector::GetSupportedDoseFractionDataFormats");
}
template <class Base>
bool TestCameraDetector<Base>::IsCameraTemperatureControlSupported() { Raise("ICameraDetector::IsCameraTemperatureControlSupported"); }
template <class Base>
std::shared_ptr<Kelvo::ICameraTemperatureControl> TestCameraDetector<Base>::GetCameraTemperatureControl() { Raise("ICameraDetector::GetCameraTemperatureControl"); }
template <class Base>
std::vector<Kelvo::CameraFractionationType> TestCameraDetector<Base>::GetSupportedFractionationTypes() { Raise("ICameraDetector::GetSupportedFractionationTypes"); }
template <class Base>
bool TestCameraDetector<Base>::IsDoseProtectorCalibrationNeededOnGunShiftChange()
{
    Raise("ICameraDetector::IsDoseProtectorCalibrationNeededOnGunShiftChange");
}

template class TestCameraDetector<Kelvo::ICameraDetector>;
template class TestCameraDetector<Kelvo::IVistrelDetector>;

std::shared_ptr<Kelvo::IVistrelContext> TestScreenCamera::CreateVistrelContext() { Raise("IVistrelDetector::CreateVistrelContext"); }
std::shared_ptr<Kelvo::IVistrelTask> TestScreenCamera::CreateVistrelTask() { Raise("IVistrelDetector::CreateVistrelTask"); }
bool TestScreenCamera::IsRaskImageDewarped() { Raise("IVistrelDetector::IsRaskImageDewarped"); }

// ---- TestGlowpane -----------------------------------------------------------------------------------

std::wstring TestGlowpane::Name() { return L"Glowpane"; }
bool TestGlowpane::IsRetractable() { Raise("IGlowpaneDetector::IsRetractable"); }
Kelvo::DetectorInsertionState TestGlowpane::GetInsertionState()
{
    log_.Record("IGlowpaneDetector::GetInsertionState");
    return inserted_ ? Kelvo::DetectorInsertionState::Inserted : Kelvo::DetectorInsertionState::Retracted;
}
void TestGlowpane::Insert()
{
    log_.Record("IGlowpaneDetector::Insert");
    inserted_ = true;
}
void TestGlowpane::BeginInsert() { Raise("IGlowpaneDetector::BeginInsert"); }
void TestGlowpane::WaitForInsert() { Raise("IGlowpaneDetector::WaitForInsert"); }
void TestGlowpane::Retract()
{
    log_.Record("IGlowpaneDetector::Retract");
    inserted_ = false;
}
void TestGlowpane::BeginRetract() { Raise("IGlowpaneDetector::BeginRetract"); }
void TestGlowpane::WaitForRetract() { Raise("IGlowpaneDetector::WaitForRetract"); }
void TestGlowpane::WaitForSettling() { Raise("IGlowpaneDetector::WaitForSettling"); }
bool TestGlowpane::IsAvailable() { Raise("IGlowpaneDetector::IsAvailable"); }
bool TestGlowpane::IsEnabled() { Raise("IGlowpaneDetector::IsEnabled"); }
void TestGlowpane::Enable() { Raise("IGlowpaneDetector::Enable"); }
void TestGlowpane::Disable() { Raise("IGlowpaneDetector::Disable"); }
Kelvo::Subscription TestGlowpane::SubscribeInsertionStateChanged(std::function<void(Kelvo::DetectorInsertionState)>)
{
    Raise("IGlowpaneDetector::SubscribeInsertionStateChanged");
}
Kelvo::IGlowpaneService& TestGlowpane::GetGlowpaneService() { Raise("IGlowpaneDetector::GetGlowpaneService"); }
bool TestGlowpane::IsGlowpaneServiceSupported() { Raise("IGlowpaneDetector::IsGlowpaneServiceSupported"); }
std::shared_ptr<Kelvo::IScreenCurrent> TestGlowpane::GetMeasureScreenCurrent(Kelvo::LatencyPerformanceMode)
{
    Raise("IGlowpaneDetector::GetMeasureScreenCurrent");
}
std::shared_ptr<Kelvo::IScreenCurrent> TestGlowpane::GetMeasureScreenCurrent() { Raise("IGlowpaneDetector::GetMeasureScreenCurrent"); }

// ---- TestCmosProtector ---------------------------------------------------------------------------------

TestCmosProtector::TestCmosProtector(TestCallLog& log)
    : log_(log), start_(Qyr::Clock::SteadyNow()), script_{{Qyr::Clock::Duration(0), Kelvo::CmosProtectorState::Ready}}
{
}

void TestCmosProtector::SetScript(std::vector<std::pair<Qyr::Clock::Duration, Kelvo::CmosProtectorState>> script)
{
    std::lock_guard lock(mutex_);
    start_ = Qyr::Clock::SteadyNow();
    script_ = std::move(script);
}

Kelvo::CmosProtectorState TestCmosProtector::GetState()
{
    log_.Record("ICmosProtector::GetState");
    ++reads_;
    std::lock_guard lock(mutex_);
    const auto elapsed = Qyr::Clock::SteadyNow() - start_;
    auto state = Kelvo::CmosProtectorState::NotCalibrated;
    for (const auto& [at, value] : script_)
        if (at <= elapsed)
            state = value;
    return state;
}

// ---- TestCameraCollection --------------------------------------------------------------------------------

void TestCameraCollection::Add(Kelvo::ICameraDetector& camera)
{
    std::lock_guard lock(mutex_);
    cameras_.push_back(&camera);
}

TestCameraCollection::iterator TestCameraCollection::begin() const { return iterator(this, 0); }
TestCameraCollection::iterator TestCameraCollection::end() const { return iterator(this, Count()); }

Kelvo::ICameraDetector& TestCameraCollection::operator[](std::size_t index) const
{
    std::lock_guard lock(mutex_);
    if (index >= cameras_.size())
        Kelvo::Porting::ThrowInvalidVectorSubscript();
    return *cameras_[index];
}

std::size_t TestCameraCollection::Count() const
{
    std::lock_guard lock(mutex_);
    return cameras_.size();
}

Kelvo::ICameraDetector& TestCameraCollection::GetCameraDetector(const std::wstring& cameraDetectorName) const
{
    std::lock_guard lock(mutex_);
    for (auto* camera : cameras_)
        if (dynamic_cast<TestCameraBase&>(*camera).CameraName() == cameraDetectorName)
            return *camera;
    std::string narrow;
    for (const wchar_t c : cameraDetectorName)
        narrow.push_back(static_cast<char>(c & 0xFF));
    throw Kelvo::KelvoException("No camera detector available with the name '" + narrow + "'");
}

Kelvo::IVistrelDetector& TestCameraCollection::GetVistrelDetector() const
{
    std::lock_guard lock(mutex_);
    for (auto* camera : cameras_)
        if (auto* screen = dynamic_cast<Kelvo::IVistrelDetector*>(camera))
            return *screen;
    throw Kelvo::KelvoException("The test instrument has no screen camera.");
}

// ---- TestDetectors -------------------------------------------------------------------------------------

TestDetectors::TestDetectors(TestInstrument& instrument) : instrument_(instrument), glowpane_(instrument.Calls()) {}

TestDetectors::~TestDetectors() = default;

TestCameraBase& TestDetectors::AddCamera(const std::wstring& name, bool screen)
{
    std::unique_ptr<TestCameraBase> camera;
    if (screen)
        camera = std::make_unique<TestScreenCamera>(instrument_, name);
    else
        camera = std::make_unique<TestCamera>(instrument_, name);
    collection_->Add(dynamic_cast<Kelvo::ICameraDetector&>(*camera));
    std::lock_guard lock(mutex_);
    cameras_.push_back(std::move(camera));
    return *cameras_.back();
}

TestCameraBase& TestDetectors::Camera(const std::wstring& name)
{
    return dynamic_cast<TestCameraBase&>(collection_->GetCameraDetector(name));
}

Kelvo::ICameraDetector& TestDetectors::Detector(const std::wstring& name) { return collection_->GetCameraDetector(name); }

std::shared_ptr<Kelvo::ICameraDetectorCollection> TestDetectors::GetCameraDetectors()
{
    instrument_.Calls().Record("IDetectors::GetCameraDetectors");
    return collection_;
}

Kelvo::IGlowpaneDetector& TestDetectors::GetGlowpaneDetector()
{
    instrument_.Calls().Record("IDetectors::GetGlowpaneDetector");
    return glowpane_;
}

Kelvo::IAcquisitionObjectmodelService& TestDetectors::GetAcquisitionObjectModelService()
{
    Raise("IDetectors::GetAcquisitionObjectModelService");
}
// The test instrument has no STEM or EDS detectors.
Kelvo::IStemDetectorCollection* TestDetectors::GetStemDetectors()
{
    instrument_.Calls().Record("IDetectors::GetStemDetectors");
    return nullptr;
}
Kelvo::IEdsDetectorCollection* TestDetectors::GetEdsDetectors()
{
    instrument_.Calls().Record("IDetectors::GetEdsDetectors");
    return nullptr;
}
Kelvo::IMultiSegmentStemDetectorCollection* TestDetectors::GetMultiSegmentStemDetectors()
{
    instrument_.Calls().Record("IDetectors::GetMultiSegmentStemDetectors");
    return nullptr;
}

std::shared_ptr<TestFrameFeed> TestDetectors::FeedFor(Flumen::IPipelineSource* output)
{
    std::lock_guard lock(mutex_);
    const auto found = feeds_.find(output);
    return found == feeds_.end() ? nullptr : found->second.lock();
}

void TestDetectors::Register(Flumen::IPipelineSource* output, const std::shared_ptr<TestFrameFeed>& feed)
{
    std::lock_guard lock(mutex_);
    feeds_[output] = feed;
}

} // namespace Qyr::Prismo::Testing

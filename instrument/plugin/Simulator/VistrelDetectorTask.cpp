// The acquisition task of the simulated viewing-screen camera.
#include "Simulator/VistrelDetectorTask.h"

#include "Base/VistrelDetectorContext.h"
#include "Core/CallPattern.h"
#include "Simulator/DetectorModels.h"
#include "Simulator/ImageSeries.h"
#include "Simulator/SimulatorFactories.h"
#include "Simulator/VistrelDetectorContext.h"

#include <ComErrors/HResultException.h>
#include <Keelson/ImageHelper.h>
#include <Keelson/Logging.h>
#include <Keelson/ScopedLog.h>
#include <conduvia/Conduvia.h>
#include <flumen/Flumen.h>
#include <pixelbank/Pixelbank.h>

namespace Qyr::Tem::Kelvo::Simulator {

using Base::RunFacade;
using Base::RunTraced;

namespace VistrelDetectorTaskDetail {
const wchar_t* const LogSource = L"VistrelDetectorTask_Simulator";
#define QYR_SIM_VDT_NAME(operation) L"Qyr::Tem::Kelvo::Simulator::VistrelDetectorTask::" operation
} // namespace VistrelDetectorTaskDetail

namespace Svdt = VistrelDetectorTaskDetail;

VistrelDetectorTask::VistrelDetectorTask(std::shared_ptr<IVistrelDetectorTask> real, IInstrument* instrument,
                                         std::shared_ptr<Utilities::ISimulatorConfiguration> configuration)
    : m_real(std::move(real)), m_instrument(instrument), m_configuration(std::move(configuration))
{
    RunTraced(QYR_SIM_VDT_NAME("VistrelDetectorTask"), [&] {
        Logging::Logger::GetInstance()->WriteInfo(Svdt::LogSource, std::string("Qyr::Tem::Kelvo::Simulator::VistrelDetectorTask::VistrelDetectorTask"));
        m_inputFilter.Apartment()->Invoke([&] { m_inputFilter.CoCreateInstance(Conduvia::CLSID_InputFilter, nullptr, 0x17); });
    });
}

VistrelDetectorTask::~VistrelDetectorTask()
{
    StopImagePump();
    if (m_acquisition.joinable())
        m_acquisition.join();
    m_result = {};
    m_stateChanged.disconnect_all_slots();
    m_failed.disconnect_all_slots();
}

std::shared_ptr<IVistrelDetectorContext> VistrelDetectorTask::StoredContext()
{
    std::lock_guard lock(m_contextMutex);
    return m_context;
}

TaskState VistrelDetectorTask::GetState()
{
    return RunTraced(QYR_SIM_VDT_NAME("GetState"), [&] { return m_real->GetState(); });
}

bool VistrelDetectorTask::IsStartable()
{
    return RunTraced(QYR_SIM_VDT_NAME("IsStartable"), [&] { return m_real->IsStartable(); });
}

void VistrelDetectorTask::Start()
{
    RunFacade(QYR_SIM_VDT_NAME("Start"), [&] {
        if (m_forwarding) {
            m_real->Start();
            StartImagePump();
            return;
        }
        if (!StoredContext())
            throw KelvoException("No context has been set, cannot start");
        if (m_frames < 1)
            throw KelvoException("Number of Frames (integration count) should be >= 1");
        if (m_acquisition.joinable())
            throw KelvoException("Execution is still ongoing, thread is joinable, therefore we cannot start");
        std::packaged_task<MtaComPtr<Pixelbank::IRawImage2>()> work([this] { return Acquire(); });
        m_result = work.get_future();
        m_acquisition = std::thread(std::move(work));
    });
}

void VistrelDetectorTask::Stop() { m_real->Stop(); }

void VistrelDetectorTask::Abort()
{
    StopImagePump();
    m_real->Abort();
}

void VistrelDetectorTask::Wait()
{
    RunFacade(QYR_SIM_VDT_NAME("Wait"), [&] {
        if (m_forwarding) {
            m_real->Wait();
            GetContextSimulator(StoredContext())->LoadNextImage();
            return;
        }
        if (!m_acquisition.joinable())
            throw KelvoException("No acquisition started.");
        m_acquisition.join();
        SyncStateWithRealTask();
        auto result = std::move(m_result);
        const MtaComPtr<Pixelbank::IRawImage2> image(result.get().Get());
        Qyr::ThrowIfFailed(m_inputFilter->SendImage(image.Get()));
        // The filters on the output take the image up before Wait returns (a snapshot filter there
        // holds it): the input filter only hands images off.
        m_inputFilter->Flush();
    });
}

Subscription VistrelDetectorTask::SubscribeTaskStateChanged(std::function<void(TaskState)> callback)
{
    return RunTraced(QYR_SIM_VDT_NAME("SubscribeTaskStateChanged"), [&] { return Subscription(m_stateChanged.connect(callback)); });
}

Subscription VistrelDetectorTask::SubscribeTaskFailed(std::function<void(std::int32_t, const std::string&)> callback)
{
    return RunTraced(QYR_SIM_VDT_NAME("SubscribeTaskFailed"), [&] { return Subscription(m_failed.connect(callback)); });
}

std::int32_t VistrelDetectorTask::GetNumberOfFrames()
{
    return RunTraced(QYR_SIM_VDT_NAME("GetNumberOfFrames"), [&] { return m_frames.load(); });
}

void VistrelDetectorTask::SetNumberOfFrames(std::int32_t nrOfFrames)
{
    RunTraced(QYR_SIM_VDT_NAME("SetNumberOfFrames"), [&] { m_frames = nrOfFrames; });
}

std::shared_ptr<ICameraDetectorContext> VistrelDetectorTask::GetContext()
{
    return RunTraced(QYR_SIM_VDT_NAME("GetContext"), [&]() -> std::shared_ptr<ICameraDetectorContext> { return GetVistrelContext(); });
}

void VistrelDetectorTask::SetContext(std::shared_ptr<ICameraDetectorContext> context)
{
    RunTraced(QYR_SIM_VDT_NAME("SetContext"), [&] {
        auto vistrel = std::dynamic_pointer_cast<IVistrelDetectorContext>(context);
        if (!vistrel)
            throw KelvoException("cameraContext parameter is not of type IVistrelDetectorContext");
        SetVistrelContext(std::move(vistrel));
    });
}

std::shared_ptr<IVistrelDetectorContext> VistrelDetectorTask::GetVistrelContext()
{
    return RunTraced(QYR_SIM_VDT_NAME("GetVistrelContext"), [&] { return StoredContext(); });
}

// A simulator context: forwarding mode; the real context: own mode. Switching neither stops a
// running pump nor touches an acquisition (the pump ends by itself on a real context).
void VistrelDetectorTask::SetVistrelContext(std::shared_ptr<IVistrelDetectorContext> context)
{
    RunTraced(QYR_SIM_VDT_NAME("SetVistrelContext"), [&] {
        if (auto simulated = std::dynamic_pointer_cast<VistrelDetectorContext>(context)) {
            m_real->SetContext(simulated->GetContextReal());
            {
                std::lock_guard lock(m_contextMutex);
                m_context = context;
            }
            simulated->SetInputFilter(m_inputFilter);
            m_forwarding = true;
            return;
        }
        auto real = std::dynamic_pointer_cast<Base::VistrelDetectorContext>(context);
        if (!real)
            throw KelvoException("Not a valid Vistrel context");
        {
            std::lock_guard lock(m_contextMutex);
            m_context = context;
        }
        real->SetInputFilter(m_inputFilter);
        m_forwarding = false;
    });
}

std::shared_ptr<VistrelDetectorContext> VistrelDetectorTask::GetContextSimulator(const std::shared_ptr<IVistrelDetectorContext>& context)
{
    return RunTraced(QYR_SIM_VDT_NAME("GetContextSimulator"), [&] {
        auto simulated = std::dynamic_pointer_cast<VistrelDetectorContext>(context);
        if (!simulated)
            throw KelvoException("Wrong use of VistrelDetectorContextSimulator");
        return simulated;
    });
}

// On the acquisition thread: one image, the model's or the series' file, else a real one.
MtaComPtr<Pixelbank::IRawImage2> VistrelDetectorTask::Acquire()
{
    return RunTraced(QYR_SIM_VDT_NAME("Acquire"), [&]() -> MtaComPtr<Pixelbank::IRawImage2> {
        try {
            ReportState(TaskState::Active);
            auto manager = CreateSimulatorManager();
            if (!manager)
                throw KelvoException("Not valid Simulator manager");
            const std::wstring task = SampleName(m_instrument);
            auto helper = CreateImageHelper();
            MtaComPtr<Pixelbank::IRawImage2> result;
            try {
                const std::wstring model = m_configuration->GetModel(task);
                if (!model.empty()) {
                    auto image = CreateDetectorModel(model, m_instrument, m_configuration)->GetSimulatedImage(task);
                    // The camera model keeps its failures to itself and gives an empty image: a
                    // failed load, as a missing file is.
                    if (!image)
                        throw KelvoException("The detector model gave no image");
                    result = image.Get();
                } else {
                    auto& index = VistrelTaskImageIndex();
                    const std::int32_t current = index.Current(m_configuration->GetRange(task));
                    const std::wstring path = m_configuration->GetFilePath(task, current);
                    Logging::Logger::GetInstance()->WriteInfo(Svdt::LogSource, TryToLoadText(path, task));
                    if (!m_inputFilter)
                        throw KelvoException("The input filter has not been set!");
                    auto image = helper->LoadRawImage(path);
                    result = image.Get();
                    index.Advance();
                }
            } catch (...) {
                WarnFailedLoad(Svdt::LogSource, task, "It was not possible to load the image");
                return DefaultAcquire();
            }
            SyncStateWithRealTask();
            return result;
        } catch (const HResultException& failure) {
            SyncStateWithRealTask();
            m_failed(static_cast<std::int32_t>(failure.hresult), failure.what());
            throw;
        } catch (...) {
            SyncStateWithRealTask();
            throw;
        }
    });
}

// One real image through the real task and a snapshot filter on the real context's output. Its
// failures are logged under its name and go on as they are, so that Acquire tells a server failure
// (an HResultException: the failure signal) from the others.
MtaComPtr<Pixelbank::IRawImage2> VistrelDetectorTask::DefaultAcquire()
{
    const wchar_t* name = QYR_SIM_VDT_NAME("DefaultAcquire");
    try {
        ScopedLog log(name);
        return ::MultiThreadedApartment::GetInstance()->Invoke([&] {
            auto context = StoredContext();
            m_real->SetContext(context);
            ATL::CComPtr<Flumen::IPipelineSource> output = context->GetOutput();
            ATL::CComPtr<Conduvia::IRetainedDataFilter> sink;
            sink.CoCreateInstance(Conduvia::CLSID_RetainedDataFilter, nullptr, 0x17);
            if (!sink)
                throw ATL::CAtlException(E_FAIL);
            ATL::CComPtr<Flumen::IPipelineInput> input;
            sink->get_Input(&input);
            if (!input)
                throw ATL::CAtlException(E_FAIL);
            // The input is unlinked on every way out, a failing Start or Wait included.
            struct Unlink {
                Flumen::IPipelineInput* input;
                ~Unlink() { input->Disconnect(); }
            };
            input->Connect(output);
            const Unlink unlink{input};
            m_real->Start();
            m_real->Wait();
            ATL::CComPtr<Pixelbank::IRawImage2> image;
            Qyr::ThrowIfFailed(sink->get_Image(&image));
            // A real acquisition that delivered nothing would hand the input filter no image.
            if (!image)
                throw HResultException(E_UNEXPECTED, std::string("The real acquisition delivered no image."));
            return MtaComPtr<Pixelbank::IRawImage2>(image.p);
        });
    } catch (...) {
        try {
            HandleException(name, false);
        } catch (...) {
        }
        throw;
    }
}

void VistrelDetectorTask::ReportState(TaskState state)
{
    if (m_lastState.exchange(state) != state)
        m_stateChanged(state);
}

void VistrelDetectorTask::SyncStateWithRealTask() { ReportState(GetState()); }

// The flag is raised before the thread starts, so a second Start starts no second pump.
void VistrelDetectorTask::StartImagePump()
{
    if (GetContextSimulator(StoredContext())->GetAcquisitionMode() != CameraAcquisitionMode::Continuous)
        return;
    if (m_pumpRunning.exchange(true))
        return;
    if (m_pump.joinable())
        m_pump.join();   // a pump that ended by itself
    m_pump = std::thread([this] { RunImagePump(); });
}

void VistrelDetectorTask::StopImagePump()
{
    m_pumpRunning.exchange(false);
    if (m_pump.joinable() && m_pump.get_id() != std::this_thread::get_id())
        m_pump.join();
}

// Loads image after image while the flag is up. A context that is no longer the simulator's ends
// the pump; a failure ends it with the failure signal (the exception's HRESULT, E_FAIL for others).
void VistrelDetectorTask::RunImagePump()
{
    while (m_pumpRunning.load()) {
        auto simulated = std::dynamic_pointer_cast<VistrelDetectorContext>(StoredContext());
        if (!simulated) {
            m_pumpRunning = false;
            break;
        }
        try {
            simulated->LoadNextImage();
        } catch (const HResultException& failure) {
            m_pumpRunning = false;
            m_failed(static_cast<std::int32_t>(failure.hresult), failure.what());
        } catch (const std::exception& failure) {
            m_pumpRunning = false;
            m_failed(static_cast<std::int32_t>(E_FAIL), failure.what());
        } catch (...) {
            m_pumpRunning = false;
            m_failed(static_cast<std::int32_t>(E_FAIL), "The image pump failed.");
        }
    }
}

std::shared_ptr<VistrelDetectorTask> CreateSimulatedVistrelDetectorTask(std::shared_ptr<IVistrelDetectorTask> real, IInstrument* instrument,
                                                                        std::shared_ptr<Utilities::ISimulatorConfiguration> configuration)
{
    return std::make_shared<VistrelDetectorTask>(std::move(real), instrument, std::move(configuration));
}

#undef QYR_SIM_VDT_NAME

} // namespace Qyr::Tem::Kelvo::Simulator

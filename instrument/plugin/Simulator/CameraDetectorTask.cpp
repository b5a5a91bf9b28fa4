// The acquisition task of a simulated camera.
#include "Simulator/CameraDetectorTask.h"

#include "Core/CallPattern.h"
#include "Simulator/CameraDetectorContext.h"
#include "Base/CameraDetectorContext.h"

#include <Keelson/Logging.h>
#include <conduvia/Conduvia.h>

namespace Qyr::Tem::Kelvo::Simulator {

using Base::RunTraced;

// The task starts without a context; SetContext must be called before Wait, which needs one to
// move to the next image.
CameraDetectorTask::CameraDetectorTask(std::shared_ptr<ICameraDetectorTask> real, IInstrument* instrument,
                                       std::shared_ptr<Utilities::ISimulatorConfiguration> configuration)
    : m_real(std::move(real)), m_instrument(instrument), m_configuration(std::move(configuration))
{
    const wchar_t* name = L"Qyr::Tem::Kelvo::Simulator::CameraDetectorTask::CameraDetectorTask";
    RunTraced(name, [&] {
        Logging::Logger::GetInstance()->WriteInfo(L"CameraDetectorTask_Simulator", std::string("Qyr::Tem::Kelvo::Simulator::CameraDetectorTask::CameraDetectorTask"));
        // The filter is created once per task and stays the same for its whole life, so the
        // contexts given to this task all load through one filter. An exception here leaves the
        // constructor, and no task exists.
        m_inputFilter.Apartment()->Invoke([&] { m_inputFilter.CoCreateInstance(Conduvia::CLSID_InputFilter, nullptr, 0x17); });
    });
}

// Defaulted here, where the full type of the filter interface is known; the header only
// forward-declares it.
CameraDetectorTask::~CameraDetectorTask() = default;

#define QYR_SIMULATED_CAMERA_TASK_FORWARD(Result, Name, Parameters, Arguments, Samples) \
    QYR_SIMULATED_FORWARD(CameraDetectorTask, Result, Name, Parameters, Arguments)
// Defines the operations that need nothing from the simulator. Wait, GetContext and SetContext are
// left out of the table because they also deal with the simulated context.
QYR_SIMULATED_TASK_OPERATIONS(QYR_SIMULATED_CAMERA_TASK_FORWARD)
#undef QYR_SIMULATED_CAMERA_TASK_FORWARD

void CameraDetectorTask::Wait()
{
    // The order matters: the image index moves only after the real acquisition has finished. If
    // the real Wait raises, the index stays where it is, so the series does not skip an image.
    RunTraced(L"Qyr::Tem::Kelvo::Simulator::CameraDetectorTask::Wait", [&] {
        m_real->Wait();
        // Goes through the checked cast because the context is stored as the interface. Without an
        // earlier SetContext it is empty, and this raises after the real wait.
        GetContextSimulator(m_context)->LoadNextImage();
    });
}

std::shared_ptr<ICameraDetectorContext> CameraDetectorTask::GetContext()
{
    // Returns the simulated context that was set, not the real one the real task works with; empty
    // before the first SetContext.
    return RunTraced(L"Qyr::Tem::Kelvo::Simulator::CameraDetectorTask::GetContext", [&] { return m_context; });
}

void CameraDetectorTask::SetContext(std::shared_ptr<ICameraDetectorContext> context)
{
    RunTraced(L"Qyr::Tem::Kelvo::Simulator::CameraDetectorTask::SetContext", [&] {
        // Both conversions come before any change, so a foreign context, or a simulated one over a
        // foreign real context, raises while the task still holds its previous context.
        auto simulated = GetContextSimulator(context);
        auto real = simulated->GetContextReal();
        // The real task must get the real context, as it knows nothing of the simulated one. It
        // goes before the assignment below, so if the real task refuses, the old context is kept.
        m_real->SetContext(real);
        // `context` is empty after this move, which is why the next step uses `simulated`, taken
        // earlier from the same object.
        m_context = std::move(context);
        // Replaces a filter set by another task: a context shared between two tasks loads through
        // the filter of the task that took it last.
        simulated->SetInputFilter(m_inputFilter);
    });
}

std::shared_ptr<CameraDetectorContext> CameraDetectorTask::GetContextSimulator(const std::shared_ptr<ICameraDetectorContext>& context)
{
    return RunTraced(L"Qyr::Tem::Kelvo::Simulator::CameraDetectorTask::GetContextSimulator", [&] {
        // Null and other implementations of the interface both give an empty pointer and so the
        // exception; callers can use the result without checking it.
        auto simulated = std::dynamic_pointer_cast<CameraDetectorContext>(context);
        if (!simulated)
            throw KelvoException("Wrong use of CameraDetectorContextSimulator");
        return simulated;
    });
}

std::shared_ptr<CameraDetectorTask> CreateSimulatedCameraDetectorTask(std::shared_ptr<ICameraDetectorTask> real, IInstrument* instrument,
                                                                      std::shared_ptr<Utilities::ISimulatorConfiguration> configuration)
{
    return std::make_shared<CameraDetectorTask>(std::move(real), instrument, std::move(configuration));
}

} // namespace Qyr::Tem::Kelvo::Simulator

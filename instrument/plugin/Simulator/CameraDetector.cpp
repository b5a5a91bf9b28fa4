// The simulated camera detector.
#include "Simulator/CameraDetector.h"

#include "Base/CameraDetectorTask.h"
#include "Core/CallPattern.h"
#include "Simulator/CameraDetectorContext.h"
#include "Simulator/CameraDetectorTask.h"

namespace Qyr::Tem::Kelvo::Simulator {

using Base::RunTraced;

// `instrument` is a plain pointer that is not owned here. It is handed on to each context and task
// made below, so the instrument must outlive them as well as this detector.
CameraDetector::CameraDetector(std::shared_ptr<ICameraDetector> real, IInstrument* instrument,
                               std::shared_ptr<Utilities::ISimulatorConfiguration> configuration)
    : m_real(std::move(real)), m_instrument(instrument), m_configuration(std::move(configuration))
{
}

// Adapts the five-argument rows of the table to the forwarding macro: it puts the class name in
// front and drops the sample arguments, which the definitions have no use for.
#define QYR_SIMULATED_CAMERA_DETECTOR_FORWARD(Result, Name, Parameters, Arguments, Samples) \
    QYR_SIMULATED_FORWARD(CameraDetector, Result, Name, Parameters, Arguments)
// Expands to one member definition per row. The header declares its overrides from the same table,
// so a new row gives both the declaration and the definition.
QYR_SIMULATED_DETECTOR_OPERATIONS(QYR_SIMULATED_CAMERA_DETECTOR_FORWARD)
#undef QYR_SIMULATED_CAMERA_DETECTOR_FORWARD

std::shared_ptr<ICameraDetectorContext> CameraDetector::CreateContext()
{
    // The return type is spelled out so that the lambda yields the interface pointer; the factory
    // returns a pointer to the concrete simulated class.
    return RunTraced(L"Qyr::Tem::Kelvo::Simulator::CameraDetector::CreateContext", [&]() -> std::shared_ptr<ICameraDetectorContext> {
        // The wrapper is new on each call, so the input filter and latency mode kept in it belong
        // to that context alone, while the instrument and configuration are shared.
        return CreateSimulatedCameraDetectorContext(m_real->CreateContext(), m_instrument, m_configuration);
    });
}

std::shared_ptr<ICameraDetectorTask> CameraDetector::CreateTask()
{
    // Needs the explicit return type for the same reason as CreateContext: the factory's result is
    // a pointer to the concrete task class.
    return RunTraced(L"Qyr::Tem::Kelvo::Simulator::CameraDetector::CreateTask", [&]() -> std::shared_ptr<ICameraDetectorTask> {
        return CreateSimulatedCameraDetectorTask(m_real->CreateTask(), m_instrument, m_configuration);
    });
}

std::shared_ptr<ICameraDetectorRecordingTask> CameraDetector::CreateCameraRecordingTask(std::shared_ptr<ICameraDetectorTask> task)
{
    // The lambda captures by reference, so the move and the reset below act on this function's own
    // `task` parameter.
    return RunTraced(L"Qyr::Tem::Kelvo::Simulator::CameraDetector::CreateCameraRecordingTask", [&] {
        // The cast succeeds only for the plug-in's own task class. A simulated task implements
        // just the interface and fails it, as does a null pointer, so both take the path below.
        if (std::dynamic_pointer_cast<Base::CameraDetectorTask>(task))
            return m_real->CreateCameraRecordingTask(std::move(task));
        // Gives up this reference before the real task is made; if it was the last one, the old
        // task is destroyed first. Nothing is carried over from it: the new task is passed on just
        // as CreateTask returned it.
        task.reset();
        return m_real->CreateCameraRecordingTask(m_real->CreateTask());
    });
}

} // namespace Qyr::Tem::Kelvo::Simulator

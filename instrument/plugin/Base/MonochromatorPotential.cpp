// The monochromator's potential facade.
#include "Base/MonochromatorPotential.h"
#include "Base/MonochromatorLib.h"
#include "Core/FacadeLog.h"

namespace Qyr::Tem::Kelvo::Base {

MonochromatorPotential::MonochromatorPotential(IUnknown* server) : m_server(server) {}

#define QYR_POTENTIAL_READ(Operation)                                                                      \
    double MonochromatorPotential::Operation()                                                             \
    {                                                                                                      \
        return RunFacade(L"Qyr::Tem::Kelvo::Base::MonochromatorPotential::" #Operation, [this] {          \
            return ReadServerDouble<MonoLib::IMonochromatorPotential>(m_server.Get(),                      \
                                                                      &MonoLib::IMonochromatorPotential::Operation); \
        });                                                                                                \
    }
#define QYR_POTENTIAL_WRITE(Operation)                                                                     \
    void MonochromatorPotential::Operation(double value)                                                   \
    {                                                                                                      \
        RunFacade(L"Qyr::Tem::Kelvo::Base::MonochromatorPotential::" #Operation, [this, value] {          \
            LogTypedParam(BodyName("Qyr::Tem::Kelvo::Base::MonochromatorPotential::" #Operation), "value", value); \
            auto potential = RequireAs<MonoLib::IMonochromatorPotential>(m_server.Get());                  \
            CallComMethod(potential.p, &MonoLib::IMonochromatorPotential::Operation, value);               \
        });                                                                                                \
    }
QYR_POTENTIAL_READ(GetActual)
QYR_POTENTIAL_READ(GetMaximum)
QYR_POTENTIAL_READ(GetOffset)
QYR_POTENTIAL_WRITE(SetOffset)
QYR_POTENTIAL_READ(GetRampingStep)
QYR_POTENTIAL_WRITE(SetRampingStep)
QYR_POTENTIAL_READ(GetSetpoint)
QYR_POTENTIAL_WRITE(SetSetpoint)
#undef QYR_POTENTIAL_READ
#undef QYR_POTENTIAL_WRITE

Imaging::range<double> MonochromatorPotential::GetOffsetRange()
{
    return RunFacade(L"Qyr::Tem::Kelvo::Base::MonochromatorPotential::GetOffsetRange", [this] {
        auto potential = RequireAs<MonoLib::IMonochromatorPotential>(m_server.Get());
        double first = 0, second = 0;
        CallComMethod(potential.p, &MonoLib::IMonochromatorPotential::GetOffsetRange, &first, &second);
        Imaging::range<double> range;
        range.minimum = first;
        range.maximum = second;
        return range;
    });
}

void MonochromatorPotential::WaitRampingCompleted()
{
    RunFacade(L"Qyr::Tem::Kelvo::Base::MonochromatorPotential::WaitRampingCompleted", [this] {
        auto potential = RequireAs<MonoLib::IMonochromatorPotential>(m_server.Get());
        CallComMethod(potential.p, &MonoLib::IMonochromatorPotential::WaitRampingCompleted);
    });
}

} // namespace Qyr::Tem::Kelvo::Base

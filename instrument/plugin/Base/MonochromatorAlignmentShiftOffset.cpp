// The monochromator's alignment shift offset facade.
#include "Base/MonochromatorAlignmentShiftOffset.h"
#include "Base/MonochromatorLib.h"
#include "Core/FacadeLog.h"

namespace Qyr::Tem::Kelvo::Base {

MonochromatorAlignmentShiftOffset::MonochromatorAlignmentShiftOffset(IUnknown* server) : m_server(server) {}

#define QYR_SHIFT_READ(Operation)                                                                          \
    double MonochromatorAlignmentShiftOffset::Operation()                                                  \
    {                                                                                                      \
        return RunFacade(L"Qyr::Tem::Kelvo::Base::MonochromatorAlignmentShiftOffset::" #Operation, [this] { \
            return ReadServerDouble<MonoLib::IMonochromatorAlignmentShiftOffset>(                          \
                m_server.Get(), &MonoLib::IMonochromatorAlignmentShiftOffset::Operation);                  \
        });                                                                                                \
    }
QYR_SHIFT_READ(GetUser)
QYR_SHIFT_READ(GetAligned)
QYR_SHIFT_READ(GetTotal)
QYR_SHIFT_READ(GetFocusShiftCompensation)
QYR_SHIFT_READ(GetStigmatorShiftCompensation)
#undef QYR_SHIFT_READ

void MonochromatorAlignmentShiftOffset::SetUser(double value)
{
    RunFacade(L"Qyr::Tem::Kelvo::Base::MonochromatorAlignmentShiftOffset::SetUser", [this, value] {
        LogTypedParam(BodyName("Qyr::Tem::Kelvo::Base::MonochromatorAlignmentShiftOffset::SetUser"), "value", value);
        auto offset = RequireAs<MonoLib::IMonochromatorAlignmentShiftOffset>(m_server.Get());
        CallComMethod(offset.p, &MonoLib::IMonochromatorAlignmentShiftOffset::SetUser, value);
    });
}

} // namespace Qyr::Tem::Kelvo::Base

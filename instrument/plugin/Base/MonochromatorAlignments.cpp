// The monochromator's alignments facade.
#include "Base/MonochromatorAlignments.h"
#include "Base/MonochromatorAlignmentOffset.h"
#include "Base/MonochromatorAlignmentShiftOffset.h"
#include "Base/MonochromatorLib.h"
#include "Base/MonochromatorOutputs.h"

namespace Qyr::Tem::Kelvo::Base {

MonochromatorAlignments::MonochromatorAlignments(IUnknown* server) : m_server(server) {}

#define QYR_ALIGNMENTS_CHILD(Operation, Interface, Child)                                                  \
    std::shared_ptr<Interface> MonochromatorAlignments::Operation()                                        \
    {                                                                                                      \
        return RunFacade(L"Qyr::Tem::Kelvo::Base::MonochromatorAlignments::" #Operation,                  \
                         [this]() -> std::shared_ptr<Interface> {                                          \
                             auto alignments = RequireAs<MonoLib::IMonochromatorAlignments>(m_server.Get()); \
                             auto object = GetObject(alignments.p, &MonoLib::IMonochromatorAlignments::Operation); \
                             return std::make_shared<Child>(object.Get());                                 \
                         });                                                                               \
    }
QYR_ALIGNMENTS_CHILD(GetShiftX, IMonochromatorAlignmentShiftOffset, MonochromatorAlignmentShiftOffset)
QYR_ALIGNMENTS_CHILD(GetShiftY, IMonochromatorAlignmentShiftOffset, MonochromatorAlignmentShiftOffset)
QYR_ALIGNMENTS_CHILD(GetStigmatorX, IMonochromatorAlignmentOffset, MonochromatorAlignmentOffset)
QYR_ALIGNMENTS_CHILD(GetStigmatorY, IMonochromatorAlignmentOffset, MonochromatorAlignmentOffset)
QYR_ALIGNMENTS_CHILD(GetFocus, IMonochromatorAlignmentOffset, MonochromatorAlignmentOffset)
QYR_ALIGNMENTS_CHILD(GetOutputs, IMonochromatorOutputs, MonochromatorOutputs)
#undef QYR_ALIGNMENTS_CHILD

} // namespace Qyr::Tem::Kelvo::Base

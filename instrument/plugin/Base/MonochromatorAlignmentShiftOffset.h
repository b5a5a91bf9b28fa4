#pragma once
// One shift alignment of the monochromator (X or Y): an alignment offset with the focus and
// stigmator compensations the server derives from the shift. Every operation asks the
// shift-offset interface (an object with only the plain offset interface is "Not Supported").

#include "Kelvo/Interfaces.h"

#include <Keelson/MtaComPtr.h>

namespace Qyr::Tem::Kelvo::Base {

class MonochromatorAlignmentShiftOffset final : public IMonochromatorAlignmentShiftOffset {
public:
    explicit MonochromatorAlignmentShiftOffset(IUnknown* server);
    double GetUser() override;
    void SetUser(double value) override;
    double GetAligned() override;
    double GetTotal() override;
    double GetFocusShiftCompensation() override;
    double GetStigmatorShiftCompensation() override;

private:
    MtaComPtr<IUnknown> m_server;
};

} // namespace Qyr::Tem::Kelvo::Base

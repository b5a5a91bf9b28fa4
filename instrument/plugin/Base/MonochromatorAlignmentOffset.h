#pragma once
// One adjustable offset of the monochromator's alignments (a stigmator or the focus): the user
// part, which can be set, the aligned part and the server's total.

#include "Kelvo/Interfaces.h"

#include <Keelson/MtaComPtr.h>

namespace Qyr::Tem::Kelvo::Base {

class MonochromatorAlignmentOffset final : public IMonochromatorAlignmentOffset {
public:
    explicit MonochromatorAlignmentOffset(IUnknown* server);
    double GetUser() override;
    // Logs the value before the server is asked.
    void SetUser(double value) override;
    double GetAligned() override;
    double GetTotal() override;

private:
    MtaComPtr<IUnknown> m_server;
};

} // namespace Qyr::Tem::Kelvo::Base

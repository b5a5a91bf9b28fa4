#pragma once
// The monochromator's alignments: every getter hands out a new facade over the server's object
// (two calls give two facades over one server object); nothing is cached.

#include "Kelvo/Interfaces.h"

#include <Keelson/MtaComPtr.h>

namespace Qyr::Tem::Kelvo::Base {

class MonochromatorAlignments final : public IMonochromatorAlignments {
public:
    explicit MonochromatorAlignments(IUnknown* server);
    std::shared_ptr<IMonochromatorAlignmentShiftOffset> GetShiftX() override;
    std::shared_ptr<IMonochromatorAlignmentShiftOffset> GetShiftY() override;
    std::shared_ptr<IMonochromatorAlignmentOffset> GetStigmatorX() override;
    std::shared_ptr<IMonochromatorAlignmentOffset> GetStigmatorY() override;
    std::shared_ptr<IMonochromatorAlignmentOffset> GetFocus() override;
    std::shared_ptr<IMonochromatorOutputs> GetOutputs() override;

private:
    MtaComPtr<IUnknown> m_server;
};

} // namespace Qyr::Tem::Kelvo::Base

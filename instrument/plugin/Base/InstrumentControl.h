#pragma once
// The plug-in's root control object: hands out the process-wide instrument.

#include "Kelvo/Interfaces.h"

#include <memory>
#include <mutex>

namespace Qyr::Tem::Kelvo::Base {

class InstrumentControl final : public IInternalInstrumentControl {
public:
    InstrumentControl() = default;
    void Initialize() override;
    IInstrument& GetInstrument() override;

private:
    std::mutex m_mutex;   // the first fill of m_instrument
    std::shared_ptr<IInstrument> m_instrument;
};

} // namespace Qyr::Tem::Kelvo::Base

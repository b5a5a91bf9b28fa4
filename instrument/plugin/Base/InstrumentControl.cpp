// The root control object.
#include "Base/InstrumentControl.h"
#include "Base/Factory.h"
#include "Base/Instrument.h"

#include <Keelson/Exceptions.h>
#include <Keelson/ScopedLog.h>

namespace Qyr::Tem::Kelvo {

// The root: what Instrument::GetInstance returns, as the control object keeps it.
template <>
std::shared_ptr<IInstrument> Factory::Create<IInstrument>()
{
    return Base::Instrument::GetInstance();
}

namespace Base {

void InstrumentControl::Initialize()
{
    const wchar_t* const name = L"Qyr::Tem::Kelvo::Base::InstrumentControl::Initialize";
    try {
        ScopedLog log(name);
    } catch (...) {
        HandleException(name, true);
    }
}

IInstrument& InstrumentControl::GetInstrument()
{
    const wchar_t* const name = L"Qyr::Tem::Kelvo::Base::InstrumentControl::GetInstrument";
    try {
        ScopedLog log(name);
        std::lock_guard lock(m_mutex);
        if (!m_instrument)
            m_instrument = Factory::Create<IInstrument>();
        return *m_instrument;
    } catch (...) {
        HandleException(name, true);
        throw;
    }
}

} // namespace Base
} // namespace Qyr::Tem::Kelvo

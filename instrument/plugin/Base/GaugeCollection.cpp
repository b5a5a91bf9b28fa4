// The vacuum gauges, read once from the server's collection.
#include "Base/Vacuum.h"

#include <Keelson/TypeNames.h>

#include <stdexcept>

namespace Qyr::Tem::Kelvo::Base {

// Asks the server for its gauge count once, then wraps each item in a Gauge, which subscribes to
// that item's pressure events as it is built. Lookups and Count use the stored vector only, so
// gauges added at the server later do not appear. The vector keeps the server's order.
GaugeCollection::GaugeCollection(IUnknown* server)
{
    const wchar_t* const name = L"Qyr::Tem::Kelvo::Base::GaugeCollection::GaugeCollection";
    try {
        ScopedLog log(name);
        MultiThreadedApartment::GetInstance()->Invoke([this, server] {
            auto typed = RequireAs<VacuumLib::IGaugeCollection>(server);
            std::int32_t count = 0;
            CallComMethod(typed.p, &VacuumLib::IGaugeCollection::GetCount, &count);
            // A negative count is a server fault, not four billion gauges.
            if (count < 0)
                throw std::length_error("The server reports a negative number of gauges (" + std::to_string(count) + ")");
            // Server indexes start at zero: a count of 3 asks for items 0, 1 and 2, and a count of
            // 0 leaves the collection empty.
            for (std::int32_t index = 0; index < count; ++index) {
                // Declared inside the loop so that each pass starts with an empty pointer; CComPtr
                // asserts in debug builds when the address of a filled one is taken.
                ATL::CComPtr<IUnknown> item;
                CallComMethod(typed.p, &VacuumLib::IGaugeCollection::GetItem, index, &item);
                m_gauges.push_back(std::make_shared<Gauge>(item.p));
            }
        });
    } catch (...) {
        HandleException(name, true);
    }
}

GaugeCollection::~GaugeCollection() = default;

IGauge& GaugeCollection::operator[](std::size_t index) const
{
    const wchar_t* const name = L"Qyr::Tem::Kelvo::Base::GaugeCollection::operator []";
    try {
        ScopedLog log(name);
        // The upper bound is the number of gauges stored at construction, not the server's present
        // count.
        if (index >= m_gauges.size())
            Porting::ThrowInvalidVectorSubscript();
        return *m_gauges[index];
    } catch (...) {
        HandleException(name, true);
        throw;
    }
}

std::size_t GaugeCollection::Count() const
{
    ScopedLog log(L"Qyr::Tem::Kelvo::Base::GaugeCollection::Count");
    return m_gauges.size();
}

} // namespace Qyr::Tem::Kelvo::Base

// The column's lens normalization.
#include "Base/Normalization.h"
#include "Base/ServerValues.h"
#include "Core/CallPattern.h"
#include "Base/OpticsModes.h"
#include "Core/FacadeLog.h"

#include <RaskOpticsLib/RaskNormalization.h>
#include <oleauto.h>

#include <limits>
#include <new>
#include <stdexcept>

namespace Qyr::Tem::Kelvo::Base {

namespace NormalizationLib = Qyr::Tem::Rask4::Com::RaskOpticsLib;

namespace NormalizationDetail {

// Locks a one-dimensional array for its life and destroys it when it goes.
class LockedArray {
public:
    explicit LockedArray(SAFEARRAY* array) : m_array(array)
    {
        if (SafeArrayGetDim(array) != 1) {
            SafeArrayDestroy(array);
            throw std::invalid_argument("SafeArray dimension mismatch");
        }
        if (const HRESULT hr = ::SafeArrayLock(array); FAILED(hr)) {
            SafeArrayDestroy(array);
            Qyr::ThrowIfFailed(hr);
        }
    }
    ~LockedArray()
    {
        SafeArrayUnlock(m_array);
        SafeArrayDestroy(m_array);
    }
    LockedArray(const LockedArray&) = delete;
    LockedArray& operator=(const LockedArray&) = delete;
    SAFEARRAY* Get() const { return m_array; }

private:
    SAFEARRAY* m_array;
};

} // namespace NormalizationDetail

Normalization::Normalization(IUnknown* server, std::shared_ptr<LatencyLib::ITimeManager> latencyManager)
    : m_server(server),
      m_latencyManager(TakeLatencyManager(L"Qyr::Tem::Kelvo::Base::Normalization::Normalization", std::move(latencyManager)))
{
}

void Normalization::Execute(const std::vector<Kelvo::Normalization>& normalizations)
{
    RunFacade(L"Qyr::Tem::Kelvo::Base::Normalization::Execute", [&] {
        auto typed = RequireAs<NormalizationLib::INormalization>(m_server.Get());
        if (normalizations.size() > std::numeric_limits<ULONG>::max())
            throw std::range_error("Value too large");
        SAFEARRAY* created = SafeArrayCreateVector(VT_I4, 0, static_cast<ULONG>(normalizations.size()));
        if (!created)
            throw std::bad_alloc();
        NormalizationDetail::LockedArray array(created);
        auto* elements = static_cast<std::int32_t*>(array.Get()->pvData);
        for (std::size_t i = 0; i < normalizations.size(); ++i)
            elements[i] = enum_cast<NormalizationLib::enNormalization>(normalizations[i]);
        RecordOperation(m_latencyManager, "Normalization", "ExecuteNormalization");
        CallComMethod(typed.p, &NormalizationLib::INormalization::Normalize, array.Get());
    });
}

bool Normalization::IsAutoNormalizeEnabled()
{
    return RunFacade(L"Qyr::Tem::Kelvo::Base::Normalization::IsAutoNormalizeEnabled", [this] {
        return ReadBoolProperty<NormalizationLib::INormalization>(m_server.Get(), &NormalizationLib::INormalization::GetAutoNormalizeEnabled);
    });
}

void Normalization::EnableAutoNormalize(bool enable)
{
    RunFacade(L"Qyr::Tem::Kelvo::Base::Normalization::EnableAutoNormalize", [&] {
        LogFuncParams(BodyName("Qyr::Tem::Kelvo::Base::Normalization::EnableAutoNormalize").c_str(), "enable", {enable ? "true" : "false"});
        auto typed = RequireAs<NormalizationLib::INormalization>(m_server.Get());
        CallComMethod(typed.p, &NormalizationLib::INormalization::SetAutoNormalizeEnabled, enable ? VARIANT_TRUE : VARIANT_FALSE);
    });
}

} // namespace Qyr::Tem::Kelvo::Base

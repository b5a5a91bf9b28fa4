// The simulated server's lens normalization: "Normalization.Auto" (flag, raw) and
// "Normalization.Executed", the lens groups of every accepted request in order.
#include "ServerCore.h"

#include "RaskOpticsLib/RaskNormalization.h"

namespace Qyr::InstrumentServer::Detail {

namespace NormalizationDetail {

namespace Lib = Qyr::Tem::Rask4::Com::RaskOpticsLib;

// Records the text as the server error before returning, so a caller that sees E_INVALIDARG can
// also find the reason. Both refusals in Normalize end here.
HRESULT RefuseGroups(const wchar_t* text)
{
    SetServerError(text, L"InstrumentServer");
    return E_INVALIDARG;
}

class NormalizationObject final : public ServerObject<Lib::INormalization> {
public:
    using Normalization = Lib::INormalization;
    NormalizationObject() : ServerObject("Normalization") {}

    HRESULT GetAutoNormalizeEnabled(VARIANT_BOOL* out) override
    {
        QYR_SERVER_ENTER(Normalization, 1);
        if (!out)
            return E_POINTER;
        *out = static_cast<VARIANT_BOOL>(std::get<std::int32_t>(Server::Instance().Get("Normalization.Auto")));
        return S_OK;
    }
    HRESULT SetAutoNormalizeEnabled(VARIANT_BOOL enabled) override
    {
        QYR_SERVER_ENTER(Normalization, 2);
        // The flag is widened, not reduced to 0 or 1: VARIANT_TRUE is stored as -1, and the getter
        // casts the same number back.
        Server::Instance().Set("Normalization.Auto", std::int32_t{enabled});
        return S_OK;
    }
    // The whole request is checked before any group runs: a malformed array or a value outside
    // 0 to 6 runs none.
    HRESULT Normalize(SAFEARRAY* groups) override
    {
        QYR_SERVER_ENTER(Normalization, 3);
        VARTYPE vartype = VT_EMPTY;
        LONG lower = 0, upper = -1;
        // The null test must come first, since the later calls use the array. The element type
        // must be exactly VT_I4 because SafeArrayGetElement below writes one element straight into
        // a 32-bit variable.
        if (!groups || SafeArrayGetDim(groups) != 1 || FAILED(SafeArrayGetVartype(groups, &vartype)) || vartype != VT_I4 ||
            FAILED(SafeArrayGetLBound(groups, 1, &lower)) || FAILED(SafeArrayGetUBound(groups, 1, &upper)))
            return RefuseGroups(L"Expected a one-dimensional array of 32-bit lens groups.");
        std::vector<double> run = std::get<std::vector<double>>(Server::Instance().Get("Normalization.Executed"));
        std::vector<double> requested;
        // Indices run from the array's own lower bound, which need not be 0. An empty array
        // (bounds 0 and -1) skips the loop and is accepted, adding no groups.
        for (LONG i = lower; i <= upper; ++i) {
            std::int32_t group = -1;
            if (FAILED(SafeArrayGetElement(groups, &i, &group)) || group < Lib::Normalization_0 || group > Lib::Normalization_6)
                return RefuseGroups(L"A lens group lies outside 0 to 6.");
            requested.push_back(group);
        }
        // Appending keeps earlier requests: with {2} already executed, a request of {0, 6} leaves
        // {2, 0, 6}.
        run.insert(run.end(), requested.begin(), requested.end());
        Server::Instance().Set("Normalization.Executed", run);
        Server::Instance().Set("Normalization.LastLowerBound", std::int32_t{lower});
        return S_OK;
    }
};

} // namespace NormalizationDetail

HRESULT HandOutNormalization(IUnknown** out) { return HandOut<NormalizationDetail::NormalizationObject>(out); }

void AddNormalizationDefaults(std::map<std::string, Value>& settings)
{
    // The types must match what the readers name in std::get: a 32-bit integer for the flag, a
    // vector of doubles for the executed groups.
    settings["Normalization.Auto"] = std::int32_t{0};
    settings["Normalization.Executed"] = std::vector<double>{};
    settings["Normalization.LastLowerBound"] = std::int32_t{-1};
}

} // namespace Qyr::InstrumentServer::Detail

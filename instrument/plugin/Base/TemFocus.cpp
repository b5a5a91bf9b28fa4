// The ZIV focus: focus and defocus pass to and from the server unchanged; the defocus and its
// reset are the server's own. The calibration-factor facade is made once.
#include "Base/OpticsFocus.h"
#include "Base/ServerValues.h"
#include "Core/FacadeLog.h"

#include <RaskOpticsLib/RaskFocus.h>

namespace Qyr::Tem::Kelvo::Base {

namespace TemFocusDetail {
namespace Lib = Qyr::Tem::Rask4::Com::RaskOpticsLib;
using Ziv = Lib::IZivFocus;
} // namespace TemFocusDetail

// Reads and writes the focus and defocus of one server object, querying it for the ZIV interface
// anew on every call instead of keeping a typed pointer. The three operations that change
// something (SetFocus, SetDefocus, ResetDefocus) record themselves with the latency manager just
// before the server call, while the getters record nothing. The alignments facade is built on
// first request from whichever interface revision the server offers and then shared by later
// callers.
TemFocus::TemFocus(IUnknown* server, std::shared_ptr<LatencyLib::ITimeManager> latencyManager)
    : m_server(server), m_latencyManager(TakeLatencyManager(L"Qyr::Tem::Kelvo::Base::TemFocus::TemFocus", std::move(latencyManager)))
{
}

double TemFocus::GetFocus()
{
    return RunFacade(L"Qyr::Tem::Kelvo::Base::TemFocus::GetFocus", [this] {
        using TemFocusDetail::Ziv;
        double value = 0.0;
        // The typed pointer is a temporary that lives to the end of this full expression, so the
        // interface stays referenced while the server fills the value.
        CallComMethod(RequireAs<Ziv>(m_server.Get()).p, &Ziv::GetFocus, &value);
        return value;
    });
}

void TemFocus::SetFocus(double value)
{
    RunFacade(L"Qyr::Tem::Kelvo::Base::TemFocus::SetFocus", [&] {
        using TemFocusDetail::Ziv;
        auto typed = RequireAs<Ziv>(m_server.Get());
        LogTypedParam(BodyName("Qyr::Tem::Kelvo::Base::TemFocus::SetFocus"), "value", value);
        // Recorded after the interface is found and before the call: a server without the
        // interface leaves no record, whereas a call that then fails has already left one.
        RecordOperation(m_latencyManager, "TemFocus", "SetFocus");
        CallComMethod(typed.p, &Ziv::SetFocus, value);
    });
}

double TemFocus::GetDefocus()
{
    return RunFacade(L"Qyr::Tem::Kelvo::Base::TemFocus::GetDefocus", [this] {
        using TemFocusDetail::Ziv;
        double value = 0.0;
        CallComMethod(RequireAs<Ziv>(m_server.Get()).p, &Ziv::GetDefocus, &value);
        return value;
    });
}

void TemFocus::SetDefocus(double value)
{
    RunFacade(L"Qyr::Tem::Kelvo::Base::TemFocus::SetDefocus", [&] {
        using TemFocusDetail::Ziv;
        // The value is logged before the interface is looked for (SetFocus logs after).
        LogTypedParam(BodyName("Qyr::Tem::Kelvo::Base::TemFocus::SetDefocus"), "value", value);
        auto typed = RequireAs<Ziv>(m_server.Get());
        RecordOperation(m_latencyManager, "TemFocus", "SetDefocus");
        CallComMethod(typed.p, &Ziv::SetDefocus, value);
    });
}

bool TemFocus::IsResetDefocusSupported()
{
    // The answer depends on the ZIV interface alone, the same one ResetDefocus requires, so false
    // here means ResetDefocus would raise its not-supported message.
    return RunFacade(L"Qyr::Tem::Kelvo::Base::TemFocus::IsResetDefocusSupported",
                     [this] { return QueryAs<TemFocusDetail::Ziv>(m_server.Get()) != nullptr; });
}

void TemFocus::ResetDefocus()
{
    RunFacade(L"Qyr::Tem::Kelvo::Base::TemFocus::ResetDefocus", [this] {
        using TemFocusDetail::Ziv;
        // The message replaces the general one for a missing interface, so the caller learns which
        // release brings the reset.
        auto typed = RequireAs<Ziv>(m_server.Get(), "Not Supported. ResetDefocus is available as of 7.0.");
        RecordOperation(m_latencyManager, "TemFocus", "ResetDefocus");
        CallComMethod(typed.p, &Ziv::ResetDefocus);
    });
}

std::shared_ptr<ITemFocusAlignments> TemFocus::GetAlignments()
{
    return RunFacade(L"Qyr::Tem::Kelvo::Base::TemFocus::GetAlignments", [this]() -> std::shared_ptr<ITemFocusAlignments> {
        // The lambda runs only when the facade has yet to be made; callers share ownership of the
        // result, so it can outlive this object.
        return m_alignments.GetShared([this] {
            // The later revision when it answers; the older one is not asked then.
            MtaComPtr<IUnknown> alignments;
            if (auto later = QueryAs<TemFocusDetail::Lib::IZivFocus2>(m_server.Get()))
                alignments = GetObject(later.p, &TemFocusDetail::Lib::IZivFocus2::GetFocusAlignments);
            else
                alignments = GetObject(RequireAs<TemFocusDetail::Ziv>(m_server.Get()).p, &TemFocusDetail::Ziv::GetAlignments);
            return std::make_shared<TemFocusAlignments>(alignments.Get());
        });
    });
}

} // namespace Qyr::Tem::Kelvo::Base

// The STEM focus. Every read and write asks the server object for revision 3, then 2, then 1,
// and uses the first that answers (even when its call then fails); the choice is never kept.
// One table per revision gives its methods and the settling-time names of its setters.
#include "Base/OpticsFocus.h"
#include "Base/ServerValues.h"
#include "Core/FacadeLog.h"

#include <RaskOpticsLib/RaskFocus.h>

#include <string>

namespace Qyr::Tem::Kelvo::Base {

namespace StemFocusDetail {

namespace Lib = Qyr::Tem::Rask4::Com::RaskOpticsLib;

struct Revision3 {
    using I = Lib::IStemFocus3;
    static constexpr auto getIntensityFocus = &I::GetIntensityFocus;
    static constexpr auto setIntensityFocus = &I::SetIntensityFocus;
    static constexpr auto getIntensityDefocus = &I::GetIntensityDefocus;
    static constexpr auto setIntensityDefocus = &I::SetIntensityDefocus;
    static constexpr auto getObjectiveFocus = &I::GetObjectiveFocus;
    static constexpr auto setObjectiveFocus = &I::SetObjectiveFocus;
    static constexpr auto getObjectiveDefocus = &I::GetObjectiveDefocus;
    static constexpr auto setObjectiveDefocus = &I::SetObjectiveDefocus;
    static constexpr const char* intensityFocusRecord = "SetRawStemIntensityFocus";
    static constexpr const char* objectiveFocusRecord = "SetRawStemObjectiveFocus";
};

struct Revision2 {
    using I = Lib::IStemFocus2;
    static constexpr auto getIntensityFocus = &I::GetIntensityFocusV2;
    static constexpr auto setIntensityFocus = &I::SetIntensityFocusV2;
    static constexpr auto getIntensityDefocus = &I::GetIntensityDefocusV2;
    static constexpr auto setIntensityDefocus = &I::SetIntensityDefocusV2;
    static constexpr auto getObjectiveFocus = &I::GetObjectiveFocusV2;
    static constexpr auto setObjectiveFocus = &I::SetObjectiveFocusV2;
    static constexpr auto getObjectiveDefocus = &I::GetObjectiveDefocusV2;
    static constexpr auto setObjectiveDefocus = &I::SetObjectiveDefocusV2;
    static constexpr const char* intensityFocusRecord = "SetStemIntensityFocus";
    static constexpr const char* objectiveFocusRecord = "SetStemObjectiveFocus";
};

struct Revision1 {
    using I = Lib::IStemFocus1;
    static constexpr auto getIntensityFocus = &I::GetIntensityFocusV1;
    static constexpr auto setIntensityFocus = &I::SetIntensityFocusV1;
    static constexpr auto getIntensityDefocus = &I::GetIntensityDefocusV1;
    static constexpr auto setIntensityDefocus = &I::SetIntensityDefocusV1;
    static constexpr auto getObjectiveFocus = &I::GetObjectiveFocusV1;
    static constexpr auto setObjectiveFocus = &I::SetObjectiveFocusV1;
    static constexpr auto getObjectiveDefocus = &I::GetObjectiveDefocusV1;
    static constexpr auto setObjectiveDefocus = &I::SetObjectiveDefocusV1;
    static constexpr const char* intensityFocusRecord = "SetStemIntensityFocus";
    static constexpr const char* objectiveFocusRecord = "SetStemObjectiveFocus";
};

// Runs `op(revision, typed interface)` with the newest revision the object answers; none (or a
// null object) is "Not Supported". The interface is released when the call ends.
template <typename Op>
decltype(auto) WithRevision(IUnknown* held, Op&& op)
{
    if (auto typed = QueryAs<Revision3::I>(held))
        return op(Revision3{}, typed.p);
    if (auto typed = QueryAs<Revision2::I>(held))
        return op(Revision2{}, typed.p);
    if (auto typed = QueryAs<Revision1::I>(held))
        return op(Revision1{}, typed.p);
    throw KelvoNotSupportedException("Not Supported");
}

std::wstring Wide(const char* text) { return std::wstring(text, text + std::char_traits<char>::length(text)); }

// What a setter records: the focus setters' names depend on the revision, the defocus setters'
// do not.
struct IntensityFocus {
    static constexpr auto get(auto rev) { return rev.getIntensityFocus; }
    static constexpr auto set(auto rev) { return rev.setIntensityFocus; }
    static constexpr const char* record(auto rev) { return rev.intensityFocusRecord; }
};
struct IntensityDefocus {
    static constexpr auto get(auto rev) { return rev.getIntensityDefocus; }
    static constexpr auto set(auto rev) { return rev.setIntensityDefocus; }
    static constexpr const char* record(auto) { return "SetStemIntensityDefocus"; }
};
struct ObjectiveFocus {
    static constexpr auto get(auto rev) { return rev.getObjectiveFocus; }
    static constexpr auto set(auto rev) { return rev.setObjectiveFocus; }
    static constexpr const char* record(auto rev) { return rev.objectiveFocusRecord; }
};
struct ObjectiveDefocus {
    static constexpr auto get(auto rev) { return rev.getObjectiveDefocus; }
    static constexpr auto set(auto rev) { return rev.setObjectiveDefocus; }
    static constexpr const char* record(auto) { return "SetStemObjectiveDefocus"; }
};

} // namespace StemFocusDetail

StemFocus::StemFocus(IUnknown* server, std::shared_ptr<LatencyLib::ITimeManager> latencyManager)
    : m_server(server), m_latencyManager(TakeLatencyManager(L"Qyr::Tem::Kelvo::Base::StemFocus::StemFocus", std::move(latencyManager)))
{
}

template <typename Value>
double StemFocus::Read(const char* operation, Value)
{
    return RunFacade(StemFocusDetail::Wide(operation).c_str(), [this] {
        return StemFocusDetail::WithRevision(m_server.Get(), [](auto rev, auto* typed) {
            double value = 0.0;
            CallComMethod(typed, Value::get(rev), &value);
            return value;
        });
    });
}

template <typename Value>
void StemFocus::Write(const char* operation, double value, Value)
{
    RunFacade(StemFocusDetail::Wide(operation).c_str(), [&] {
        LogTypedParam(BodyName(operation), "value", value);
        StemFocusDetail::WithRevision(m_server.Get(), [&](auto rev, auto* typed) {
            RecordOperation(m_latencyManager, "StemFocus", Value::record(rev));
            CallComMethod(typed, Value::set(rev), value);
        });
    });
}

double StemFocus::GetIntensityFocus() { return Read("Qyr::Tem::Kelvo::Base::StemFocus::GetIntensityFocus", StemFocusDetail::IntensityFocus{}); }
void StemFocus::SetIntensityFocus(double value)
{
    Write("Qyr::Tem::Kelvo::Base::StemFocus::SetIntensityFocus", value, StemFocusDetail::IntensityFocus{});
}
double StemFocus::GetIntensityDefocus() { return Read("Qyr::Tem::Kelvo::Base::StemFocus::GetIntensityDefocus", StemFocusDetail::IntensityDefocus{}); }
void StemFocus::SetIntensityDefocus(double value)
{
    Write("Qyr::Tem::Kelvo::Base::StemFocus::SetIntensityDefocus", value, StemFocusDetail::IntensityDefocus{});
}
double StemFocus::GetObjectiveFocus() { return Read("Qyr::Tem::Kelvo::Base::StemFocus::GetObjectiveFocus", StemFocusDetail::ObjectiveFocus{}); }
void StemFocus::SetObjectiveFocus(double value)
{
    Write("Qyr::Tem::Kelvo::Base::StemFocus::SetObjectiveFocus", value, StemFocusDetail::ObjectiveFocus{});
}
double StemFocus::GetObjectiveDefocus() { return Read("Qyr::Tem::Kelvo::Base::StemFocus::GetObjectiveDefocus", StemFocusDetail::ObjectiveDefocus{}); }
void StemFocus::SetObjectiveDefocus(double value)
{
    Write("Qyr::Tem::Kelvo::Base::StemFocus::SetObjectiveDefocus", value, StemFocusDetail::ObjectiveDefocus{});
}

bool StemFocus::IsResetIntensityDefocusSupported()
{
    return RunFacade(L"Qyr::Tem::Kelvo::Base::StemFocus::IsResetIntensityDefocusSupported",
                     [this] { return QueryAs<StemFocusDetail::Revision3::I>(m_server.Get()) != nullptr; });
}

bool StemFocus::IsResetObjectiveDefocusSupported()
{
    return RunFacade(L"Qyr::Tem::Kelvo::Base::StemFocus::IsResetObjectiveDefocusSupported",
                     [this] { return QueryAs<StemFocusDetail::Revision3::I>(m_server.Get()) != nullptr; });
}

void StemFocus::Reset(const char* operation, const char* notSupported, const char* record, bool intensity)
{
    RunFacade(StemFocusDetail::Wide(operation).c_str(), [&] {
        using R3 = StemFocusDetail::Revision3::I;
        auto typed = RequireAs<R3>(m_server.Get(), notSupported);
        RecordOperation(m_latencyManager, "StemFocus", record);
        CallComMethod(typed.p, intensity ? &R3::ResetIntensityDefocus : &R3::ResetObjectiveDefocus);
    });
}

void StemFocus::ResetIntensityDefocus()
{
    Reset("Qyr::Tem::Kelvo::Base::StemFocus::ResetIntensityDefocus", "Not Supported. ResetIntensityDefocus is available as of 7.4.",
          "ResetIntensityDefocus", true);
}

void StemFocus::ResetObjectiveDefocus()
{
    Reset("Qyr::Tem::Kelvo::Base::StemFocus::ResetObjectiveDefocus", "Not Supported. ResetObjectiveDefocus is available as of 7.4.",
          "ResetObjectiveDefocus", false);
}

} // namespace Qyr::Tem::Kelvo::Base

// The generic insertable detector.
#include "Base/Detector.h"

#include "Base/DetectorOperations.h"

#include <cwchar>

namespace Qyr::Tem::Kelvo::Base {

namespace DetectorDetail {
const DetectorOperations Operations(L"Qyr::Tem::Kelvo::Base::Detector");
} // namespace DetectorDetail

namespace Dd = DetectorDetail;

Detector::Detector(IUnknown* server) : m_server(server) {}

Detector::~Detector()
{
    m_insertionStateChanged.disconnect_all_slots();
}

std::wstring Detector::Name()
{
    return RunFacade(L"Qyr::Tem::Kelvo::Base::Detector::Name", [this] {
        auto detector = RequireAs<DetectorOperations::ServerDetector>(m_server.Get());
        ATL::CComBSTR name;
        CallComMethod(detector.p, &DetectorOperations::ServerDetector::GetDetectorName, &name);
        // The text ends at its first NUL.
        return name ? std::wstring(name.m_str, std::wcslen(name.m_str)) : std::wstring();
    });
}

bool Detector::IsRetractable() { return Dd::Operations.IsRetractable(m_server.Get(), false); }
DetectorInsertionState Detector::GetInsertionState() { return Dd::Operations.GetInsertionState(m_server.Get()); }
void Detector::Insert() { Dd::Operations.Insert(m_server.Get()); }
void Detector::BeginInsert() { Dd::Operations.BeginInsert(m_server.Get()); }
void Detector::WaitForInsert() { Dd::Operations.WaitForInsert(m_server.Get()); }
void Detector::Retract() { Dd::Operations.Retract(m_server.Get()); }
void Detector::BeginRetract() { Dd::Operations.BeginRetract(m_server.Get()); }
void Detector::WaitForRetract() { Dd::Operations.WaitForRetract(m_server.Get()); }
void Detector::WaitForSettling() { Dd::Operations.WaitForSettling(m_server.Get()); }
bool Detector::IsAvailable() { return Dd::Operations.IsAvailable(m_server.Get()); }
bool Detector::IsEnabled() { return Dd::Operations.IsEnabled(m_server.Get()); }
void Detector::Enable() { Dd::Operations.Enable(m_server.Get()); }
void Detector::Disable() { Dd::Operations.Disable(m_server.Get()); }

Subscription Detector::SubscribeInsertionStateChanged(std::function<void(DetectorInsertionState)> callback)
{
    return Subscription(m_insertionStateChanged.connect(std::move(callback)));
}

} // namespace Qyr::Tem::Kelvo::Base

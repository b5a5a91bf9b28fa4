// The in-column filter's AC compensation: every body asks for version A first, then version B.
#include "Base/EnergyFilterAcCompensation.h"
#include "Base/EnergyFilterCalls.h"
#include "Core/FacadeLog.h"

#include <RaskQyrEnergyFilterServiceTypeLib/RaskQyrEnergyFilterService.h>

namespace Qyr::Tem::Kelvo::Base {

namespace EnergyFilterAcCompensationDetail {
using A = Qyr::Tem::Rask4::Com::RaskQyrEnergyFilterServiceTypeLib::IAcCompensation;
using B = Qyr::Tem::Rask4::Com::RaskQyrEnergyFilterServiceTypeLib::IAcCompensationValues;
} // namespace EnergyFilterAcCompensationDetail

struct EnergyFilterAcCompensation::Component {
    HRESULT (EnergyFilterAcCompensationDetail::A::*rangeA)(IUnknown**);
    HRESULT (EnergyFilterAcCompensationDetail::A::*getA)(double*);
    HRESULT (EnergyFilterAcCompensationDetail::A::*setA)(double);
    HRESULT (EnergyFilterAcCompensationDetail::B::*getB)(double*);
    HRESULT (EnergyFilterAcCompensationDetail::B::*setB)(double);
};

namespace EnergyFilterAcCompensationDetail {
const EnergyFilterAcCompensation::Component Sin{&A::GetSinRange, &A::GetSin, &A::SetSin, &B::GetSin, &B::SetSin};
const EnergyFilterAcCompensation::Component Cos{&A::GetCosRange, &A::GetCos, &A::SetCos, &B::GetCos, &B::SetCos};
const EnergyFilterAcCompensation::Component Sin3{&A::GetSin3rdHarmonicRange, &A::GetSin3rdHarmonic, &A::SetSin3rdHarmonic,
                                                 &B::GetSin3rdHarmonic, &B::SetSin3rdHarmonic};
const EnergyFilterAcCompensation::Component Cos3{&A::GetCos3rdHarmonicRange, &A::GetCos3rdHarmonic, &A::SetCos3rdHarmonic,
                                                 &B::GetCos3rdHarmonic, &B::SetCos3rdHarmonic};
} // namespace EnergyFilterAcCompensationDetail

Qyr::Imaging::range<double> EnergyFilterAcCompensation::Range(const wchar_t* name, const Component& component)
{
    using namespace EnergyFilterAcCompensationDetail;
    return RunFacade(name, [&] {
        if (auto a = QueryAs<A>(m_server.Get())) {
            ATL::CComPtr<IUnknown> range;
            CallComMethod(a.p, component.rangeA, &range);
            return ToKelvoRange(range.p);
        }
        if (QueryAs<B>(m_server.Get()))
            return Qyr::Imaging::range<double>{-100.0, 100.0};
        throw KelvoNotSupportedException("Not Supported");
    });
}

double EnergyFilterAcCompensation::Value(const wchar_t* name, const Component& component)
{
    using namespace EnergyFilterAcCompensationDetail;
    return RunFacade(name, [&] {
        double value = 0;
        if (auto a = QueryAs<A>(m_server.Get()))
            CallComMethod(a.p, component.getA, &value);
        else if (auto b = QueryAs<B>(m_server.Get()))
            CallComMethod(b.p, component.getB, &value);
        else
            throw KelvoNotSupportedException("Not Supported");
        return value;
    });
}

void EnergyFilterAcCompensation::Set(const wchar_t* name, const char* body, const Component& component, double value)
{
    using namespace EnergyFilterAcCompensationDetail;
    RunFacade(name, [&] {
        if (auto a = QueryAs<A>(m_server.Get())) {
            LogTypedParam(BodyName(body), "value", value);
            CallComMethod(a.p, component.setA, value);
        } else if (auto b = QueryAs<B>(m_server.Get())) {
            LogTypedParam(BodyName(body), "value", value);
            CallComMethod(b.p, component.setB, value);
        } else {
            throw KelvoNotSupportedException("Not Supported");
        }
    });
}

#define QYR_AC_COMPENSATION_COMPONENT(Member, component)                                                                 \
    Qyr::Imaging::range<double> EnergyFilterAcCompensation::Get##Member##Range()                                          \
    {                                                                                                                     \
        return Range(L"Qyr::Tem::Kelvo::Base::EnergyFilterAcCompensation::Get" #Member "Range",                           \
                     EnergyFilterAcCompensationDetail::component);                                                        \
    }                                                                                                                     \
    double EnergyFilterAcCompensation::Get##Member()                                                                      \
    {                                                                                                                     \
        return Value(L"Qyr::Tem::Kelvo::Base::EnergyFilterAcCompensation::Get" #Member, EnergyFilterAcCompensationDetail::component); \
    }                                                                                                                     \
    void EnergyFilterAcCompensation::Set##Member(double value)                                                            \
    {                                                                                                                     \
        Set(L"Qyr::Tem::Kelvo::Base::EnergyFilterAcCompensation::Set" #Member,                                            \
            "Qyr::Tem::Kelvo::Base::EnergyFilterAcCompensation::Set" #Member, EnergyFilterAcCompensationDetail::component, value); \
    }

QYR_AC_COMPENSATION_COMPONENT(Sin, Sin)
QYR_AC_COMPENSATION_COMPONENT(Cos, Cos)
QYR_AC_COMPENSATION_COMPONENT(Sin3rdHarmonic, Sin3)
QYR_AC_COMPENSATION_COMPONENT(Cos3rdHarmonic, Cos3)

#undef QYR_AC_COMPENSATION_COMPONENT

} // namespace Qyr::Tem::Kelvo::Base

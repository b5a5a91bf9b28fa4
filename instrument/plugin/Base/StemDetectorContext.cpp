// A STEM detector context.
#include "Base/StemDetectorContext.h"

#include "Base/Detector.h"

#include <Qyr/EnumCast.h>
#include <RaskAcquisitionScanLib/IScanningDetectorContext.h>
#include <RaskAcquisitionStemLib/IStemDetectorContext.h>
#include <flumen/Flumen.h>

namespace Qyr::Tem::Kelvo {

std::string ValueToString(StemDetectorBitDepth value)
{
    switch (value) {
    case StemDetectorBitDepth::BitDepth_8: return "BitDepth_8";
    case StemDetectorBitDepth::BitDepth_16: return "BitDepth_16";
    }
    return "?";
}

namespace Base {

namespace StemDetectorContextDetail {
using Scanning = Rask4::Com::RaskAcquisitionScanLib::IScanningDetectorContext;
using ServerContext = Rask4::Com::RaskAcquisitionStemLib::IStemDetectorContext;
using ServerBitDepth = Rask4::Com::RaskAcquisitionStemLib::enStemDetectorBitDepth;

// Only 8 and 16 cross the border, in either direction.
template <typename To, typename From>
To CastBitDepth(From value)
{
    const auto number = static_cast<std::int32_t>(value);
    if (number != 8 && number != 16)
        throw Qyr::enum_cast_exception<From, To>(number);
    return static_cast<To>(number);
}
} // namespace StemDetectorContextDetail

namespace Sdc = StemDetectorContextDetail;

StemDetectorContext::StemDetectorContext(IUnknown* server) : m_server(server)
{
    const wchar_t* const name = L"Qyr::Tem::Kelvo::Base::StemDetectorContext::StemDetectorContext";
    try {
        ScopedLog log(name);
    } catch (...) {
        HandleException(name, true);
    }
}

IDetector& StemDetectorContext::GetDetector()
{
    return *RunFacade(L"Qyr::Tem::Kelvo::Base::StemDetectorContext::GetDetector", [this] {
        // One detector however many first calls race.
        return &m_detector.Get([this]() -> std::shared_ptr<IDetector> {
            auto context = RequireAs<Sdc::Scanning>(m_server.Get());
            ATL::CComPtr<IUnknown> detector;
            CallComMethod(context.p, &Sdc::Scanning::GetDetector, &detector);
            return std::make_shared<Detector>(detector.p);
        });
    });
}

ATL::CComPtr<Flumen::IPipelineSource> StemDetectorContext::GetOutput()
{
    return RunFacade(L"Qyr::Tem::Kelvo::Base::StemDetectorContext::GetOutput", [this] {
        auto context = RequireAs<Sdc::Scanning>(m_server.Get());
        ATL::CComPtr<IUnknown> output;
        CallComMethod(context.p, &Sdc::Scanning::GetOutput, &output);
        return QueryAs<Flumen::IPipelineSource>(output.p);
    });
}

StemDetectorBitDepth StemDetectorContext::GetBitDepth()
{
    return RunFacade(L"Qyr::Tem::Kelvo::Base::StemDetectorContext::GetBitDepth", [this] {
        auto context = RequireAs<Sdc::ServerContext>(m_server.Get());
        Sdc::ServerBitDepth value{};
        CallComMethod(context.p, &Sdc::ServerContext::GetBitDepth, &value);
        return Sdc::CastBitDepth<StemDetectorBitDepth>(value);
    });
}

void StemDetectorContext::SetBitDepth(StemDetectorBitDepth bitDepth)
{
    RunFacade(L"Qyr::Tem::Kelvo::Base::StemDetectorContext::SetBitDepth", [this, bitDepth] {
        ::LogFuncParams("Qyr::Tem::Kelvo::Base::StemDetectorContext::SetBitDepth", "bitDepth", {ValueToString(bitDepth)});
        auto context = RequireAs<Sdc::ServerContext>(m_server.Get());
        const auto value = Sdc::CastBitDepth<Sdc::ServerBitDepth>(bitDepth);
        CallComMethod(context.p, &Sdc::ServerContext::SetBitDepth, value);
    });
}

ATL::CComPtr<IUnknown> StemDetectorContext::GetScanningContext()
{
    const wchar_t* const name = L"Qyr::Tem::Kelvo::Base::StemDetectorContext::GetScanningContext";
    try {
        ScopedLog log(name);
        return ATL::CComPtr<IUnknown>(m_server.Get());
    } catch (...) {
        HandleException(name, true);
        throw;
    }
}

} // namespace Base
} // namespace Qyr::Tem::Kelvo

// The column's stigmators.
#include "Base/Stigmators.h"
#include "Base/ServerValues.h"
#include "Core/FacadeLog.h"
#include "Kelvo/KelvoExceptions.h"
#include "Kelvo/Optics.h"

#include <RaskOpticsLib/RaskStigmators.h>

#include <array>
#include <optional>

namespace Qyr::Tem::Kelvo {

std::string ValueToString(StigmatorType value)
{
    static constexpr std::array names{"GunStigmator",        "CondenserStigmator",      "ObjectiveStigmator",        "ObjectiveStigmator3Fold",
                                      "DiffractionStigmator", "CondenserStigmator3Fold", "ProbeCorrectorB2Stigmator", "ComaStigmator",
                                      "ImageCorrectorAstigmatismStigmator", "ProbeCorrectorAstigmatismStigmator"};
    const auto index = static_cast<std::int32_t>(value);
    return index >= 0 && index < static_cast<std::int32_t>(names.size()) ? names[static_cast<std::size_t>(index)] : "?";
}

namespace Base {

namespace StigmatorDetail {

namespace Lib = Qyr::Tem::Rask4::Com::RaskOpticsLib;

// The stigmators' matrices travel as M11 = xx, M12 = yx, M21 = xy, M22 = yy (the optics
// alignments' own 2 x 2 matrices have xy and yx the other way round); M13 and M23 are untouched.
Types::Matrix2x2 ReadMatrix(IUnknown* object)
{
    auto m = AsServerMatrix(object);
    Types::Matrix2x2 value;
    CallComMethod(m.p, &ServerMatrix::get_A11, &value.xx);
    CallComMethod(m.p, &ServerMatrix::get_A12, &value.yx);
    CallComMethod(m.p, &ServerMatrix::get_A21, &value.xy);
    CallComMethod(m.p, &ServerMatrix::get_A22, &value.yy);
    return value;
}

MtaComPtr<ServerMatrix> NewMatrix(const Types::Matrix2x2& value)
{
    MtaComPtr<ServerMatrix> m = NewServerMatrix();
    CallComMethod(m.Get(), &ServerMatrix::put_A11, value.xx);
    CallComMethod(m.Get(), &ServerMatrix::put_A12, value.yx);
    CallComMethod(m.Get(), &ServerMatrix::put_A21, value.xy);
    CallComMethod(m.Get(), &ServerMatrix::put_A22, value.yy);
    return m;
}

// The server codes of the stigmator types the server's collection knows.
std::optional<int> ServerCode(StigmatorType type)
{
    switch (type) {
    case StigmatorType::GunStigmator: return 0;
    case StigmatorType::CondenserStigmator: return 1;
    case StigmatorType::ObjectiveStigmator: return 2;
    case StigmatorType::ObjectiveStigmator3Fold: return 3;
    case StigmatorType::DiffractionStigmator: return 4;
    case StigmatorType::CondenserStigmator3Fold: return 5;
    case StigmatorType::ImageCorrectorAstigmatismStigmator: return 7;
    case StigmatorType::ProbeCorrectorAstigmatismStigmator: return 8;
    default: return std::nullopt;
    }
}

// The beam-tilt alignment the coma stigmator stands on.
std::shared_ptr<IBeamDcDeflectorAlignments> BeamTilt(IInstrument* instrument)
{
    return instrument->GetColumn().GetOptics().GetDeflectors().GetBeamDcDeflector().GetAlignments();
}

} // namespace StigmatorDetail

// ---- alignments -----------------------------------------------------------------------------------

StigmatorAlignments::StigmatorAlignments(IUnknown* server, std::shared_ptr<LatencyLib::ITimeManager> latencyManager)
    : m_server(server),
      m_latencyManager(TakeLatencyManager(L"Qyr::Tem::Kelvo::Base::StigmatorAlignments::StigmatorAlignments", std::move(latencyManager)))
{
}

bool StigmatorAlignments::IsDeflectionFactorSupported()
{
    return RunFacade(L"Qyr::Tem::Kelvo::Base::StigmatorAlignments::IsDeflectionFactorSupported", [this] {
        auto typed = RequireAs<StigmatorDetail::Lib::IStigmatorAlignments>(m_server.Get());
        VARIANT_BOOL supported = VARIANT_FALSE;
        CallComMethod(typed.p, &StigmatorDetail::Lib::IStigmatorAlignments::IsDeflectionFactorSupported, &supported);
        return supported == VARIANT_TRUE;
    });
}

Types::Matrix2x2 StigmatorAlignments::GetDeflectionFactor()
{
    return RunFacade(L"Qyr::Tem::Kelvo::Base::StigmatorAlignments::GetDeflectionFactor", [this] {
        auto typed = RequireAs<StigmatorDetail::Lib::IStigmatorAlignments>(m_server.Get());
        ATL::CComPtr<IUnknown> matrix;
        CallComMethod(typed.p, &StigmatorDetail::Lib::IStigmatorAlignments::GetDeflectionFactor, &matrix);
        return StigmatorDetail::ReadMatrix(matrix);
    });
}

void StigmatorAlignments::SetDeflectionFactor(const Types::Matrix2x2& matrix)
{
    RunFacade(L"Qyr::Tem::Kelvo::Base::StigmatorAlignments::SetDeflectionFactor", [&] {
        auto typed = RequireAs<StigmatorDetail::Lib::IStigmatorAlignments>(m_server.Get());
        LogTypedParam(BodyName("Qyr::Tem::Kelvo::Base::StigmatorAlignments::SetDeflectionFactor"), "matrix", matrix);
        MtaComPtr<ServerMatrix> value = StigmatorDetail::NewMatrix(matrix);
        RecordOperation(m_latencyManager, "StigmatorAlignments", "SetDeflectionFactor");
        CallComMethod(typed.p, &StigmatorDetail::Lib::IStigmatorAlignments::SetDeflectionFactor, static_cast<IUnknown*>(value.Get()));
    });
}

Types::Matrix2x2 CondenserStigmator3FoldAlignments::GetDeflection3FoldTo2FoldFactor()
{
    return RunFacade(L"Qyr::Tem::Kelvo::Base::CondenserStigmator3FoldAlignments::GetDeflection3FoldTo2FoldFactor", [this] {
        auto typed = RequireAs<StigmatorDetail::Lib::ICondenserStigmator3FoldAlignments>(m_server.Get());
        ATL::CComPtr<IUnknown> matrix;
        CallComMethod(typed.p, &StigmatorDetail::Lib::ICondenserStigmator3FoldAlignments::GetDeflection3FoldTo2FoldFactor, &matrix);
        return StigmatorDetail::ReadMatrix(matrix);
    });
}

void CondenserStigmator3FoldAlignments::SetDeflection3FoldTo2FoldFactor(const Types::Matrix2x2& matrix)
{
    RunFacade(L"Qyr::Tem::Kelvo::Base::CondenserStigmator3FoldAlignments::SetDeflection3FoldTo2FoldFactor", [&] {
        // Checked before anything is logged.
        auto typed = RequireAs<StigmatorDetail::Lib::ICondenserStigmator3FoldAlignments>(m_server.Get());
        LogTypedParam(BodyName("Qyr::Tem::Kelvo::Base::CondenserStigmator3FoldAlignments::SetDeflection3FoldTo2FoldFactor"), "matrix", matrix);
        MtaComPtr<ServerMatrix> value = StigmatorDetail::NewMatrix(matrix);
        RecordOperation(m_latencyManager, "CondenserStigmator3FoldAlignments", "SetDeflection3FoldTo2FoldFactor");
        CallComMethod(typed.p, &StigmatorDetail::Lib::ICondenserStigmator3FoldAlignments::SetDeflection3FoldTo2FoldFactor,
                      static_cast<IUnknown*>(value.Get()));
    });
}

// ---- stigmator ----------------------------------------------------------------------------------

Stigmator::Stigmator(IUnknown* server, std::shared_ptr<LatencyLib::ITimeManager> latencyManager)
    : m_server(server), m_latencyManager(TakeLatencyManager(L"Qyr::Tem::Kelvo::Base::Stigmator::Stigmator", std::move(latencyManager)))
{
}

Types::Vector2<double> Stigmator::GetInputValue()
{
    return RunFacade(L"Qyr::Tem::Kelvo::Base::Stigmator::GetInputValue", [this] {
        auto typed = RequireAs<StigmatorDetail::Lib::IStigmator>(m_server.Get());
        ATL::CComPtr<IUnknown> vector;
        CallComMethod(typed.p, &StigmatorDetail::Lib::IStigmator::GetInputValue, &vector);
        return ReadServerPoint(vector);
    });
}

void Stigmator::SetInputValue(const Types::Vector2<double>& value)
{
    RunFacade(L"Qyr::Tem::Kelvo::Base::Stigmator::SetInputValue", [&] {
        LogTypedParam(BodyName("Qyr::Tem::Kelvo::Base::Stigmator::SetInputValue"), "val", value);
        auto typed = RequireAs<StigmatorDetail::Lib::IStigmator>(m_server.Get());
        ATL::CComPtr<IUnknown> vector;
        CallComMethod(typed.p, &StigmatorDetail::Lib::IStigmator::GetInputValue, &vector);
        WriteServerPoint(vector, value);
        RecordOperation(m_latencyManager, "Stigmator", "SetInputValue");
        CallComMethod(typed.p, &StigmatorDetail::Lib::IStigmator::SetInputValue, vector.p);
    });
}

bool Stigmator::IsAlignmentsSupported()
{
    ScopedLog log(L"Qyr::Tem::Kelvo::Base::Stigmator::IsAlignmentsSupported");
    return true;
}

IStigmatorAlignments& Stigmator::GetAlignments()
{
    return RunFacade(L"Qyr::Tem::Kelvo::Base::Stigmator::GetAlignments", [this]() -> IStigmatorAlignments& {
        return m_alignments.Get([this] {
            auto typed = RequireAs<StigmatorDetail::Lib::IStigmator>(m_server.Get());
            MtaComPtr<IUnknown> alignments = GetObject(typed.p, &StigmatorDetail::Lib::IStigmator::GetAlignments);
            return std::make_shared<StigmatorAlignments>(alignments.Get(), m_latencyManager);
        });
    });
}

ICondenserStigmator3FoldAlignments& Stigmator::GetCondenserStigmator3FoldAlignments()
{
    return RunFacade(L"Qyr::Tem::Kelvo::Base::Stigmator::GetCondenserStigmator3FoldAlignments", [this]() -> ICondenserStigmator3FoldAlignments& {
        return m_threeFold.Get([this] {
            // A fresh read of the alignments object each time until one answers the interface.
            auto typed = RequireAs<StigmatorDetail::Lib::IStigmator>(m_server.Get());
            ATL::CComPtr<IUnknown> alignments;
            CallComMethod(typed.p, &StigmatorDetail::Lib::IStigmator::GetAlignments, &alignments);
            auto threeFold = RequireAs<StigmatorDetail::Lib::ICondenserStigmator3FoldAlignments>(alignments);
            return std::make_shared<CondenserStigmator3FoldAlignments>(threeFold.p, m_latencyManager);
        });
    });
}

// ---- coma stigmator -------------------------------------------------------------------------------

Types::Vector2<double> ComaStigmator::GetInputValue()
{
    return RunTraced(L"Qyr::Tem::Kelvo::Base::ComaStigmator::GetInputValue",
                                            [this] { return StigmatorDetail::BeamTilt(m_instrument)->GetTilt(); });
}

void ComaStigmator::SetInputValue(const Types::Vector2<double>& value)
{
    RunTraced(L"Qyr::Tem::Kelvo::Base::ComaStigmator::SetInputValue", [&] {
        LogTypedParam("Qyr::Tem::Kelvo::Base::ComaStigmator::SetInputValue", "value", value);
        StigmatorDetail::BeamTilt(m_instrument)->SetTilt(value);
    });
}

bool ComaStigmator::IsAlignmentsSupported()
{
    return RunTraced(L"Qyr::Tem::Kelvo::Base::ComaStigmator::IsAlignmentsSupported", [] { return false; });
}

IStigmatorAlignments& ComaStigmator::GetAlignments()
{
    return RunTraced(L"Qyr::Tem::Kelvo::Base::ComaStigmator::GetAlignments",
                                            []() -> IStigmatorAlignments& { throw KelvoNotSupportedException("Not Supported."); });
}

ICondenserStigmator3FoldAlignments& ComaStigmator::GetCondenserStigmator3FoldAlignments()
{
    return RunTraced(L"Qyr::Tem::Kelvo::Base::ComaStigmator::GetCondenserStigmator3FoldAlignments",
                                            []() -> ICondenserStigmator3FoldAlignments& { throw KelvoNotSupportedException("Not Supported."); });
}

// ---- collection -----------------------------------------------------------------------------------

StigmatorCollection::StigmatorCollection(IUnknown* server, IInstrument* instrument, std::shared_ptr<LatencyLib::ITimeManager> latencyManager)
    : m_server(server), m_instrument(instrument), m_latencyManager(std::move(latencyManager))
{
}

std::shared_ptr<IStigmator> StigmatorCollection::Get(StigmatorType stigmatorType)
{
    return RunFacade(L"Qyr::Tem::Kelvo::Base::StigmatorCollection::Get", [&]() -> std::shared_ptr<IStigmator> {
        LogFuncParams(BodyName("Qyr::Tem::Kelvo::Base::StigmatorCollection::Get").c_str(), "stigmatorType", {ValueToString(stigmatorType)});
        if (stigmatorType == StigmatorType::ComaStigmator) {
            // With a probe corrector its B2 stigmator is the coma stigmator; the collection is
            // not asked otherwise.
            if (m_instrument->GetConfiguration().IsProbeCorrectorAvailable())
                return Get(StigmatorType::ProbeCorrectorB2Stigmator);
            return std::make_shared<ComaStigmator>(m_instrument);
        }
        RequireAs<StigmatorDetail::Lib::IStigmatorCollection>(m_server.Get());
        if (stigmatorType == StigmatorType::ProbeCorrectorB2Stigmator)
            return RetrieveStigmator(6);
        const auto code = StigmatorDetail::ServerCode(stigmatorType);
        if (!code)
            throw KelvoException("Not Supported in this version");
        return RetrieveStigmator(*code);
    });
}

std::shared_ptr<IStigmator> StigmatorCollection::RetrieveStigmator(int code)
{
    auto typed = RequireAs<StigmatorDetail::Lib::IStigmatorCollection>(m_server.Get());
    ATL::CComPtr<IUnknown> stigmator;
    CallComMethod(typed.p, &StigmatorDetail::Lib::IStigmatorCollection::GetStigmator, static_cast<LONG>(code), &stigmator);
    return std::make_shared<Stigmator>(stigmator.p, m_latencyManager);
}

} // namespace Base

} // namespace Qyr::Tem::Kelvo

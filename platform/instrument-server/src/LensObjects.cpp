// The simulated server's lens collection, the lenses (with the C2 lens's alignments and the C3
// lens's parallel offset) and the objective lens's properties. The objective lens's type and
// aberration coefficients are settings of the one state model ("Optics.ObjectiveLens.*"), the
// lenses' values "Lenses.*".
#include "ServerCore.h"
#include "TimedTransition.h"

#include "RaskOpticsLib/RaskLenses.h"

namespace Qyr::InstrumentServer::Detail {

namespace LensLib = Qyr::Tem::Rask4::Com::RaskOpticsLib;

namespace LensObjectsDetail {

std::int32_t LensIntSetting(const char* name) { return std::get<std::int32_t>(Server::Instance().Get(name)); }
double LensRealSetting(const std::string& name) { return std::get<double>(Server::Instance().Get(name)); }

// The simulated column's own rule for the coefficients at the present high tension U: the stored
// values hold at 200 kV; with k = (U - 200 kV) / 100 kV, Cc grows by a quarter per k and Cs falls
// by a twentieth per k. (Deliberately not the plug-in's tables, so a caller can tell which one
// answered.)
double CoefficientAtHighTension(bool chromatic, double at200kV)
{
    const double k = (LensRealSetting("Source.HighTension") - 200000.0) / 100000.0;
    return chromatic ? at200kV * (1.0 + 0.25 * k) : at200kV * (1.0 - 0.05 * k);
}

// The lens's settings: "Lenses.<id>.Output", ".RawOutput", ".RawMinimum", ".RawMaximum".
std::string LensSetting(LensLib::enLensId id, const char* what) { return "Lenses." + std::to_string(id) + "." + what; }

HRESULT RefuseLensValue(const wchar_t* text)
{
    SetServerError(text, L"InstrumentServer");
    return E_INVALIDARG;
}

// The C2 lens's alignment object: "Lenses.C2.AlignmentMode" (flag, raw), "Lenses.C2.ImageDistance".
class C2LensAlignmentsObject final : public ServerObject<LensLib::IC2LensAlignments> {
public:
    using Alignments = LensLib::IC2LensAlignments;
    C2LensAlignmentsObject() : ServerObject("C2LensAlignments") {}

    HRESULT GetAlignmentModeEnabled(VARIANT_BOOL* out) override
    {
        QYR_SERVER_ENTER(Alignments, 1);
        if (!out)
            return E_POINTER;
        *out = static_cast<VARIANT_BOOL>(LensIntSetting("Lenses.C2.AlignmentMode"));
        return S_OK;
    }
    HRESULT SetAlignmentModeEnabled(VARIANT_BOOL enabled) override
    {
        QYR_SERVER_ENTER(Alignments, 2);
        Server::Instance().Set("Lenses.C2.AlignmentMode", std::int32_t{enabled});
        return S_OK;
    }
    HRESULT GetImageDistance(double* out) override
    {
        QYR_SERVER_ENTER(Alignments, 3);
        if (!out)
            return E_POINTER;
        *out = LensRealSetting("Lenses.C2.ImageDistance");
        return S_OK;
    }
    HRESULT SetImageDistance(double distance) override
    {
        QYR_SERVER_ENTER(Alignments, 4);
        if (const HRESULT hr = CheckTarget(distance, L"The image distance"); FAILED(hr))
            return hr;
        Server::Instance().Set("Lenses.C2.ImageDistance", distance);
        return S_OK;
    }
};

class ObjectiveLensPropertiesObject final
    : public ServerObject<LensLib::IObjectiveLensProperties, LensLib::IObjectiveLensPropertiesLegacy> {
public:
    using Properties = LensLib::IObjectiveLensProperties;
    using Legacy = LensLib::IObjectiveLensPropertiesLegacy;
    ObjectiveLensPropertiesObject() : ServerObject("ObjectiveLensProperties") {}

    // IObjectiveLensProperties and IObjectiveLensPropertiesLegacy share these two members.
    HRESULT GetChromaticAberrationCoefficient(double* out) override { return Coefficient(out, 1, "Optics.ObjectiveLens.Cc"); }
    HRESULT GetSphericalAberrationCoefficient(double* out) override { return Coefficient(out, 2, "Optics.ObjectiveLens.Cs"); }
    HRESULT GetLensType(LensLib::enObjectiveLensType* out) override
    {
        QYR_SERVER_ENTER(Properties, 3);
        if (!out)
            return E_POINTER;
        *out = static_cast<LensLib::enObjectiveLensType>(LensIntSetting("Optics.ObjectiveLens.LensType"));
        return S_OK;
    }

protected:
    // A microscope whose server does not report its objective lens's type answers only the
    // earlier revision.
    bool AnswersNow(REFIID iid) override
    {
        return iid != __uuidof(Properties) || LensIntSetting("Optics.ObjectiveLens.LensTypeReported") != 0;
    }

private:
    HRESULT Coefficient(double* out, int position, const char* setting)
    {
        // Both revisions run the same member; the call is recorded under the current one.
        QYR_SERVER_ENTER(Properties, position);
        if (!out)
            return E_POINTER;
        *out = CoefficientAtHighTension(position == 1, std::get<double>(Server::Instance().Get(setting)));
        return S_OK;
    }
};

// A lens of the column. Every lens answers the lens and lens-alignment interfaces; lens 5 is the
// objective lens, lens 1 the C2 lens, lens 2 the C3 lens.
class LensObject final : public ServerObject<LensLib::IObjectiveLens, LensLib::IObjectiveLensLegacy, LensLib::ILens,
                                             LensLib::ILensAlignments, LensLib::IC2Lens, LensLib::IC3Lens> {
public:
    using Objective = LensLib::IObjectiveLens;
    using Lens = LensLib::ILens;
    using Alignments = LensLib::ILensAlignments;
    explicit LensObject(LensLib::enLensId id)
        : ServerObject(id == LensLib::LensId_Objective ? "ObjectiveLens" : "Lens"), m_id(id)
    {
    }

    HRESULT Reserved1() override { return ServerNotImplemented(); }
    HRESULT Reserved2() override { return ServerNotImplemented(); }
    HRESULT Reserved3() override { return ServerNotImplemented(); }
    HRESULT GetLensProperties(IUnknown** out) override
    {
        return Getter<Objective>(out, 4, [](IUnknown** o) { return HandOut<ObjectiveLensPropertiesObject>(o); });
    }
    HRESULT GetLensProperties(LensLib::IObjectiveLensPropertiesLegacy** out) override
    {
        if (!out)
            return E_POINTER;
        *out = nullptr;
        IUnknown* made = nullptr;
        const HRESULT hr = Getter<LensLib::IObjectiveLensLegacy>(&made, 4, [](IUnknown** o) {
            return HandOut<ObjectiveLensPropertiesObject>(o);
        });
        if (FAILED(hr) || !made)
            return hr;
        const HRESULT queried = made->QueryInterface(__uuidof(LensLib::IObjectiveLensPropertiesLegacy), reinterpret_cast<void**>(out));
        made->Release();
        return queried;
    }

    // The lens members (the C2 and C3 interfaces run the same ones; calls are recorded under ILens).
    HRESULT GetId(LensLib::enLensId* out) override
    {
        QYR_SERVER_ENTER(Lens, 1);
        if (!out)
            return E_POINTER;
        // "Lenses.<id>.ReportedId" >= 0 hands out another identifier (a test's odd server).
        const std::int32_t reported = LensIntSetting(LensSetting(m_id, "ReportedId").c_str());
        *out = static_cast<LensLib::enLensId>(reported >= 0 ? reported : m_id);
        return S_OK;
    }
    HRESULT GetOutputValue(double* out) override
    {
        QYR_SERVER_ENTER(Lens, 2);
        if (!out)
            return E_POINTER;
        *out = LensRealSetting(LensSetting(m_id, "Output"));
        return S_OK;
    }
    HRESULT SetOutputValue(double value) override
    {
        QYR_SERVER_ENTER(Lens, 3);
        if (const HRESULT hr = CheckTarget(value, L"The output value"); FAILED(hr))
            return hr;
        Server::Instance().Set(LensSetting(m_id, "Output"), value);
        return S_OK;
    }

    HRESULT GetRawOutputValue(double* out) override { return ReadReal(out, 1, "RawOutput"); }
    HRESULT SetRawOutputValue(double value) override
    {
        QYR_SERVER_ENTER(Alignments, 2);
        if (const HRESULT hr = CheckTarget(value, L"The raw output value"); FAILED(hr))
            return hr;
        if (!(value >= LensRealSetting(LensSetting(m_id, "RawMinimum")) && value <= LensRealSetting(LensSetting(m_id, "RawMaximum"))))
            return RefuseLensValue(L"The raw output value lies outside the lens's range.");
        Server::Instance().Set(LensSetting(m_id, "RawOutput"), value);
        return S_OK;
    }
    HRESULT GetMinimumRawOutputValue(double* out) override { return ReadReal(out, 3, "RawMinimum"); }
    HRESULT GetMaximumRawOutputValue(double* out) override { return ReadReal(out, 4, "RawMaximum"); }

    HRESULT GetAlignments(IUnknown** out) override
    {
        return Getter<LensLib::IC2Lens>(out, 4, [](IUnknown** o) { return HandOut<C2LensAlignmentsObject>(o); });
    }
    HRESULT GetImageDistanceParallelOffset(double* out) override
    {
        QYR_SERVER_ENTER(LensLib::IC3Lens, 4);
        if (!out)
            return E_POINTER;
        *out = LensRealSetting("Lenses.C3.ParallelOffset");
        return S_OK;
    }
    HRESULT SetImageDistanceParallelOffset(double offset) override
    {
        QYR_SERVER_ENTER(LensLib::IC3Lens, 5);
        if (const HRESULT hr = CheckTarget(offset, L"The parallel offset"); FAILED(hr))
            return hr;
        Server::Instance().Set("Lenses.C3.ParallelOffset", offset);
        return S_OK;
    }

protected:
    bool AnswersNow(REFIID iid) override
    {
        if (iid == __uuidof(LensLib::IObjectiveLens) || iid == __uuidof(LensLib::IObjectiveLensLegacy))
            return m_id == LensLib::LensId_Objective;
        if (iid == __uuidof(LensLib::IC2Lens))
            return m_id == LensLib::LensId_C2;
        if (iid == __uuidof(LensLib::IC3Lens))
            return m_id == LensLib::LensId_C3;
        return true;
    }

private:
    HRESULT ReadReal(double* out, int position, const char* what)
    {
        QYR_SERVER_ENTER(Alignments, position);
        if (!out)
            return E_POINTER;
        *out = LensRealSetting(LensSetting(m_id, what));
        return S_OK;
    }

    LensLib::enLensId m_id;
};

class LensCollectionObject final : public ServerObject<LensLib::ILensCollection> {
public:
    using Collection = LensLib::ILensCollection;
    LensCollectionObject() : ServerObject("LensCollection") {}

    HRESULT GetLens(LensLib::enLensId id, IUnknown** out) override
    {
        return Getter<Collection>(out, 1, [id](IUnknown** o) {
            if (id < LensLib::LensId_C1 || id > LensLib::LensId_P2) {
                SetServerError(L"No lens with this identifier.", L"InstrumentServer");
                return E_INVALIDARG;
            }
            // A column with two condenser lenses (Configuration.CondenserLensSystem 1) has no C3.
            if (id == LensLib::LensId_C3 && LensIntSetting("Configuration.CondenserLensSystem") == 1) {
                SetServerError(L"This column has no C3 lens.", L"InstrumentServer");
                return E_FAIL;
            }
            return HandOut<LensObject>(o, id);
        });
    }
};

} // namespace LensObjectsDetail

HRESULT HandOutLensCollection(IUnknown** out) { return HandOut<LensObjectsDetail::LensCollectionObject>(out); }

void AddLensDefaults(std::map<std::string, Value>& settings)
{
    settings["Optics.ObjectiveLens.LensType"] = std::int32_t{LensLib::ObjectiveLensType_XPairon};
    settings["Optics.ObjectiveLens.LensTypeReported"] = std::int32_t{1};
    settings["Optics.ObjectiveLens.Cs"] = 0.00131;
    settings["Optics.ObjectiveLens.Cc"] = 0.00146;
    for (std::int32_t id = LensLib::LensId_C1; id <= LensLib::LensId_P2; ++id) {
        const auto lens = static_cast<LensLib::enLensId>(id);
        settings[LensObjectsDetail::LensSetting(lens, "Output")] = 0.1 * id;
        settings[LensObjectsDetail::LensSetting(lens, "RawOutput")] = 0.0;
        settings[LensObjectsDetail::LensSetting(lens, "RawMinimum")] = -1.0;
        settings[LensObjectsDetail::LensSetting(lens, "RawMaximum")] = 1.0;
        settings[LensObjectsDetail::LensSetting(lens, "ReportedId")] = std::int32_t{-1};
    }
    settings["Lenses.C2.AlignmentMode"] = std::int32_t{0};
    settings["Lenses.C2.ImageDistance"] = 0.0;
    settings["Lenses.C3.ParallelOffset"] = 0.0;
    AddOpticalStateDefaults(settings);
}

} // namespace Qyr::InstrumentServer::Detail

// The simulated server's optics object (as far as the lenses), its lens collection, the lenses and
// the objective lens's properties. The objective lens's type and aberration coefficients are
// settings of the one state model ("Optics.ObjectiveLens.*").
#include "ServerCore.h"

#include "RaskOpticsLib/RaskLenses.h"

namespace Qyr::InstrumentServer::Detail {

namespace LensLib = Qyr::Tem::Rask4::Com::RaskOpticsLib;

namespace LensObjectsDetail {

std::int32_t LensIntSetting(const char* name) { return std::get<std::int32_t>(Server::Instance().Get(name)); }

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
        *out = std::get<double>(Server::Instance().Get(setting));
        return S_OK;
    }
};

class LensObject final : public ServerObject<LensLib::IObjectiveLens, LensLib::IObjectiveLensLegacy> {
public:
    using Objective = LensLib::IObjectiveLens;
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

protected:
    // Only the objective lens is one.
    bool AnswersNow(REFIID) override { return m_id == LensLib::LensId_Objective; }

private:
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
            return HandOut<LensObject>(o, id);
        });
    }
};

class OpticsObject final : public ServerObject<LensLib::IOptics, LensLib::IOpticsOperations> {
public:
    using Operations = LensLib::IOpticsOperations;
    OpticsObject() : ServerObject("Optics") {}

    HRESULT GetLensCollection(IUnknown** out) override
    {
        return Getter<Operations>(out, 1, [](IUnknown** o) { return HandOut<LensCollectionObject>(o); });
    }
};

} // namespace LensObjectsDetail

HRESULT HandOutOptics(IUnknown** out) { return HandOut<LensObjectsDetail::OpticsObject>(out); }

void AddLensDefaults(std::map<std::string, Value>& settings)
{
    settings["Optics.ObjectiveLens.LensType"] = std::int32_t{LensLib::ObjectiveLensType_XPairon};
    settings["Optics.ObjectiveLens.LensTypeReported"] = std::int32_t{1};
    settings["Optics.ObjectiveLens.Cs"] = 0.00131;
    settings["Optics.ObjectiveLens.Cc"] = 0.00146;
}

} // namespace Qyr::InstrumentServer::Detail

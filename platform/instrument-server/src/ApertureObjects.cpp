// The simulated server's aperture-mechanism collection and mechanisms: "Apertures.Count"
// mechanisms, mechanism i described by "Apertures.<i>.Id", ".Type", ".State" and ".Name".
#include "ServerCore.h"

#include "RaskApertureMechanismLib/RaskApertureMechanismLib.h"

namespace Qyr::InstrumentServer::Detail {

namespace ApertureLib = Qyr::Tem::Rask4::Com::RaskApertureMechanismLib;

namespace {

std::string ApertureSetting(std::int32_t index, const char* field) { return "Apertures." + std::to_string(index) + "." + field; }

class ApertureMechanismObject final : public ServerObject<ApertureLib::IApertureMechanism> {
public:
    using Mechanism = ApertureLib::IApertureMechanism;
    explicit ApertureMechanismObject(std::int32_t index) : ServerObject("ApertureMechanism"), m_index(index) {}
    HRESULT GetId(ApertureLib::enApertureMechanism* out) override { return Code(out, 1, "Id"); }
    HRESULT GetName(BSTR* out) override
    {
        QYR_SERVER_ENTER(Mechanism, 2);
        if (!out)
            return E_POINTER;
        const std::wstring name = std::get<std::wstring>(Server::Instance().Get(ApertureSetting(m_index, "Name")));
        *out = SysAllocStringLen(name.data(), static_cast<UINT>(name.size()));
        return S_OK;
    }
    HRESULT GetType(ApertureLib::enApertureMechanismType* out) override { return Code(out, 3, "Type"); }
    HRESULT GetState(ApertureLib::enApertureMechanismState* out) override { return Code(out, 4, "State"); }

private:
    template <typename T>
    HRESULT Code(T* out, int position, const char* field)
    {
        if (const HRESULT entered = Enter(__uuidof(Mechanism), position); FAILED(entered))
            return entered;
        if (!out)
            return E_POINTER;
        *out = static_cast<T>(std::get<std::int32_t>(Server::Instance().Get(ApertureSetting(m_index, field))));
        return S_OK;
    }
    std::int32_t m_index;
};

class ApertureMechanismCollectionObject final : public ServerObject<ApertureLib::IApertureMechanismCollection> {
public:
    using Collection = ApertureLib::IApertureMechanismCollection;
    ApertureMechanismCollectionObject() : ServerObject("ApertureMechanismCollection") {}
    HRESULT GetCount(std::uint32_t* out) override
    {
        QYR_SERVER_ENTER(Collection, 1);
        if (!out)
            return E_POINTER;
        *out = static_cast<std::uint32_t>(std::get<std::int32_t>(Server::Instance().Get("Apertures.Count")));
        return S_OK;
    }
    HRESULT GetItem(std::int32_t index, IUnknown** out) override
    {
        return Getter<Collection>(out, 2, [index](IUnknown** o) {
            if (index < 0 || index >= std::get<std::int32_t>(Server::Instance().Get("Apertures.Count")))
                return E_INVALIDARG;
            return HandOut<ApertureMechanismObject>(o, index);
        });
    }
};

} // namespace

void AddApertureDefaults(std::map<std::string, Value>& settings)
{
    struct Row {
        std::int32_t id, type, state;
        const wchar_t* name;
    };
    const Row rows[] = {{1, 0, 1, L"C1"}, {2, 0, 1, L"C2"}, {4, 1, 1, L"Objective"}};
    std::int32_t index = 0;
    for (const Row& row : rows) {
        settings[ApertureSetting(index, "Id")] = row.id;
        settings[ApertureSetting(index, "Type")] = row.type;
        settings[ApertureSetting(index, "State")] = row.state;
        settings[ApertureSetting(index, "Name")] = std::wstring(row.name);
        ++index;
    }
    settings["Apertures.Count"] = index;
}

HRESULT HandOutApertureMechanisms(IUnknown** out) { return HandOut<ApertureMechanismCollectionObject>(out); }

} // namespace Qyr::InstrumentServer::Detail

// The plug-in's three exports and its ATL module. Built only into the plug-in library.
#include "Base/InstrumentControl.h"
#include "Core/CallPattern.h"

#include <Keelson/Logging.h>
#include <RaskInstrumentLib/RaskInstrumentLib.h>
#include <atlbase.h>
#include <atlmoduleterm.h>

#include <cstdio>

#define KELVO_PLUGIN_EXPORT extern "C" __attribute__((visibility("default")))

namespace Qyr::Tem::Kelvo {

// The plug-in's ATL module: the event sinks' objects lock it while they live.
class KelvoAtlModule : public ATL::CAtlDllModuleTermT<KelvoAtlModule> {};
KelvoAtlModule _AtlModule;

} // namespace Qyr::Tem::Kelvo

// Is the instrument server of this machine one the plug-in can drive? The probe keeps nothing.
KELVO_PLUGIN_EXPORT bool SupportsInstrumentServer()
{
    namespace Server = Qyr::Tem::Rask4::Com::RaskInstrumentLib;
    return MultiThreadedApartment::GetInstance()->Invoke([] {
        IUnknown* created = nullptr;
        const HRESULT hr = CoCreateInstance(Server::CLSID_Instrument4Connection, nullptr, 23, __uuidof(Server::IInstrument4Connection),
                                            reinterpret_cast<void**>(&created));
        if (hr != S_OK) {
            wchar_t text[96];
            std::swprintf(text, sizeof text / sizeof text[0], L"CoCreateInstance of Instrument4Connection failed. HRESULT = 0x%x",
                          static_cast<unsigned>(hr));
            Qyr::Tem::Kelvo::Logging::Write(Qyr::Tem::Kelvo::Logging::Error, static_cast<Qyr::Tem::Kelvo::Logging::Category>(4),
                                            L"Tem_Kelvo", text);
        }
        if (created)
            created->Release();
        return hr == S_OK;
    });
}

KELVO_PLUGIN_EXPORT Qyr::Tem::Kelvo::IInternalInstrumentControl* CreateInstrumentControl()
{
    const wchar_t* const name = L"CreateInstrumentControl";
    try {
        Qyr::Tem::Kelvo::ScopedLog log(name);
        return new Qyr::Tem::Kelvo::Base::InstrumentControl;
    } catch (...) {
        Qyr::Tem::Kelvo::HandleException(name, false);
        return nullptr;
    }
}

KELVO_PLUGIN_EXPORT void DestroyInstrumentControl(Qyr::Tem::Kelvo::IInternalInstrumentControl* control)
{
    const wchar_t* const name = L"DestroyInstrumentControl";
    try {
        Qyr::Tem::Kelvo::ScopedLog log(name);
        delete control;
    } catch (...) {
        Qyr::Tem::Kelvo::HandleException(name, false);
    }
}

#undef KELVO_PLUGIN_EXPORT

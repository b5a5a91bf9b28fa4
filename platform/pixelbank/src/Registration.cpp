// The one list of the raw-image library's classes and of the interfaces of its type library.
// A new class adds its creator to PixelbankInternals.h and a row here; new interfaces append their
// descriptions to the type library below.
#include "PixelbankInternals.h"
#include "pixelbank/Dewarp.h"
#include "pixelbank/ImageFiles.h"

#include <ComErrors/ExceptionTranslator.h>

#include <memory>
#include <vector>

namespace PixelbankStandIn::detail {

HRESULT PixelbankError(HRESULT hr, const wchar_t* text)
{
    Qyr::SetComErrorInfo(GUID_NULL, L"Pixelbank", text, nullptr, 0);
    return hr;
}

namespace registration {

struct ClassRow {
    const CLSID* clsid;
    HRESULT (*create)(REFIID, void**);
};

const ClassRow g_classes[] = {
    {&Pixelbank::CLSID_RawImageFormat, &CreateRawImageFormatObject},
    {&Pixelbank::CLSID_RawImageFactory, &CreateRawImageFactoryObject},
    {&Pixelbank::CLSID_ImageFileFactory, &CreateImageFileFactoryObject},
    {&Pixelbank::CLSID_DewarpComponent, &CreateDewarpComponentObject},
    {&Pixelbank::CLSID_DewarpPoint, &CreateDewarpPointObject},
    {&Pixelbank::CLSID_DewarpSize, &CreateDewarpSizeObject},
};

std::vector<std::unique_ptr<ComStandIn::ClassRegistration>> RegisterAll()
{
    std::vector<std::unique_ptr<ComStandIn::ClassRegistration>> out;
    for (const ClassRow& row : g_classes) {
        ComStandIn::ClassInfo info;
        info.clsid = *row.clsid;
        info.create = row.create;
        out.push_back(std::make_unique<ComStandIn::ClassRegistration>(info));
    }
    return out;
}

ComStandIn::TypeLibDescription PixelbankLibrary()
{
    ComStandIn::TypeLibDescription lib;
    lib.libid = Pixelbank::LIBID_Pixelbank;
    lib.name = L"Pixelbank";
    lib.types = RawImageTypes();
    return lib;
}

const ComStandIn::TypeLibRegistration g_typeLibrary(PixelbankLibrary());
const std::vector<std::unique_ptr<ComStandIn::ClassRegistration>> g_registrations = RegisterAll();

} // namespace registration

} // namespace PixelbankStandIn::detail

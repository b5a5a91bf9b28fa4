// The one list of the raw-image library's classes and of the interfaces of its type library.
// A new class adds its creator to PixelbankInternals.h and a row here; new interfaces append their
// descriptions to the type library below.
#include "PixelbankInternals.h"
#include "pixelbank/Dewarp.h"
#include "pixelbank/ImageFiles.h"
#include "pixelbank/MrcWriter.h"

#include <ComErrors/ExceptionTranslator.h>

#include <memory>
#include <mutex>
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
    for (auto part : {ImageFileTypes(), DewarpTypes(), MrcWriterTypes()})
        lib.types.insert(lib.types.end(), part.begin(), part.end());
    return lib;
}

const ComStandIn::TypeLibRegistration g_typeLibrary(PixelbankLibrary());
const std::vector<std::unique_ptr<ComStandIn::ClassRegistration>> g_registrations = RegisterAll();

// The image-file factory's registration, which a test control may remove for a while.
struct ImageFileFactoryRegistration {
    std::mutex mutex;
    std::unique_ptr<ComStandIn::ClassRegistration> registration = Make();

    static std::unique_ptr<ComStandIn::ClassRegistration> Make()
    {
        ComStandIn::ClassInfo info;
        info.clsid = Pixelbank::CLSID_ImageFileFactory;
        info.create = &CreateImageFileFactoryObject;
        return std::make_unique<ComStandIn::ClassRegistration>(info);
    }
};

ImageFileFactoryRegistration g_imageFileFactory;

// The MRC writer's registration, which a test control may remove for a while.
struct MrcWriterRegistration {
    std::mutex mutex;
    std::unique_ptr<ComStandIn::ClassRegistration> registration = Make();

    static std::unique_ptr<ComStandIn::ClassRegistration> Make()
    {
        ComStandIn::ClassInfo info;
        info.clsid = Pixelbank::CLSID_MrcWriter;
        info.create = &CreateMrcWriterObject;
        return std::make_unique<ComStandIn::ClassRegistration>(info);
    }
};

MrcWriterRegistration g_mrcWriter;

} // namespace registration

void SetMrcWriterRegistered(bool registered)
{
    std::lock_guard lock(registration::g_mrcWriter.mutex);
    auto& current = registration::g_mrcWriter.registration;
    if (!registered)
        current.reset();
    else if (!current)
        current = registration::MrcWriterRegistration::Make();
}

void SetImageFileFactoryRegistered(bool registered)
{
    std::lock_guard lock(registration::g_imageFileFactory.mutex);
    auto& current = registration::g_imageFileFactory.registration;
    if (!registered)
        current.reset();
    else if (!current)
        current = registration::ImageFileFactoryRegistration::Make();
}

} // namespace PixelbankStandIn::detail

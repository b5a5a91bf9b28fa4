#pragma once
// What the sources of the raw-image library share: the error helper, the class creators and the
// type library. The classes the library registers are listed once, in Registration.cpp.

#include "pixelbank/ImageFiles.h"
#include "pixelbank/Pixelbank.h"

#include <ComEvents/CComObjectEx.h>

#include <comstandin.h>
#include <comtypelib.h>

#include <mutex>
#include <string>

namespace PixelbankStandIn::detail {

// Sets the thread's error information (source "Pixelbank") and returns hr.
HRESULT PixelbankError(HRESULT hr, const wchar_t* text);

// A new object of class T answering iid (E_OUTOFMEMORY when it cannot be made).
template <typename T>
HRESULT CreatePixelbankObject(REFIID iid, void** ppv)
{
    if (!ppv)
        return E_POINTER;
    *ppv = nullptr;
    try {
        return Qyr::CreateComObjectEx<T>()->QueryInterface(iid, ppv);
    } catch (...) {
        return E_OUTOFMEMORY;
    }
}

// A new object of class T, set up by `init` before it is handed out as Itf.
template <typename T, typename Itf, typename Init>
HRESULT CreateInitialisedObject(Init init, Itf** out)
{
    if (!out)
        return E_POINTER;
    *out = nullptr;
    try {
        auto object = Qyr::CreateComObjectEx<T>();
        init(*object);
        return object->QueryInterface(__uuidof(Itf), reinterpret_cast<void**>(out));
    } catch (...) {
        return E_OUTOFMEMORY;
    }
}

// A property getter and setter over a value that the object's m_mutex guards (`place` names it,
// the getter converts it to Type).
#define QYR_PIXELBANK_GUARDED_PROPERTY(Type, Name, place)                                                  \
    HRESULT get_##Name(Type* value) override                                                               \
    {                                                                                                      \
        if (!value)                                                                                        \
            return E_POINTER;                                                                              \
        std::lock_guard lock(m_mutex);                                                                     \
        *value = static_cast<Type>(place);                                                                 \
        return S_OK;                                                                                       \
    }                                                                                                      \
    HRESULT put_##Name(Type value) override                                                                \
    {                                                                                                      \
        std::lock_guard lock(m_mutex);                                                                     \
        place = value;                                                                                     \
        return S_OK;                                                                                       \
    }

// Creators for the class registry: a new object answering iid.
HRESULT CreateRawImageFormatObject(REFIID iid, void** ppv);
HRESULT CreateRawImageFactoryObject(REFIID iid, void** ppv);
// Image files (ImageFileFactory.cpp) and the dewarp component (DewarpComponent.cpp).
HRESULT CreateImageFileFactoryObject(REFIID iid, void** ppv);
// A file writer for a path (ImageFileWriter.cpp): the extension and folder are checked here.
HRESULT CreateImageFileWriter(const std::wstring& path, Pixelbank::IImageFileWriter** writer);
// The TIFF encoder of ImageFileFactory.cpp for a caller that saves the file itself (the file
// writers): it writes at `at` and names `path`, the file the caller saves, in its errors; after a
// failure the caller removes what it wrote at `at`. Grey 8- to 64-bit integers, 32- and 64-bit
// floats, 8-bit RGB and RGBA.
HRESULT WriteTiffAt(const RawImageLayout& layout, const BYTE* pixels, const std::string& path, const std::string& at);
HRESULT CreateDewarpComponentObject(REFIID iid, void** ppv);
HRESULT CreateDewarpPointObject(REFIID iid, void** ppv);
HRESULT CreateDewarpSizeObject(REFIID iid, void** ppv);

// Changes the encoding and bit count an image of this library describes itself with (its memory
// and strides stay): the image-file factory's test control. E_INVALIDARG for another image.
HRESULT RelabelImage(Pixelbank::IRawImage2* image, LONG encoding, LONG bitsPerPixel);
// Removes or restores the class registration of the image-file factory (Registration.cpp).
void SetImageFileFactoryRegistered(bool registered);
// The MRC writer (MrcWriter.cpp) and the removal or restoring of its registration.
HRESULT CreateMrcWriterObject(REFIID iid, void** ppv);
void SetMrcWriterRegistered(bool registered);

// The interfaces of the type library Pixelbank 1.0, in the order the library lists them: the
// raw images (RawImages.cpp), the image files (ImageFileFactory.cpp) and the dewarp component
// (DewarpComponent.cpp), each after the interfaces it names.
std::vector<ComStandIn::TypeDescription> RawImageTypes();
std::vector<ComStandIn::TypeDescription> ImageFileTypes();
std::vector<ComStandIn::TypeDescription> DewarpTypes();
std::vector<ComStandIn::TypeDescription> MrcWriterTypes();

} // namespace PixelbankStandIn::detail

// Image files into raw images, and images into the pipeline's input filter.
#include "Keelson/ImageHelper.h"
#include "Keelson/Exceptions.h"
#include "Keelson/ScopedLog.h"

#include "ComErrors/ComHelpers.h"
#include "ComErrors/HResultException.h"

#include <conduvia/Conduvia.h>
#include <flumen/Flumen.h>
#include <pixelbank/ImageFiles.h>
#include <pixelbank/Pixelbank.h>

#include <oleauto.h>

namespace Qyr::Tem::Kelvo::Utilities {

namespace ImageHelperDetail {

// Reads an image file into a raw image, or hands an image to an input filter and returns that
// filter's pipeline source. The COM work runs inside MultiThreadedApartment::Invoke, which blocks
// the caller until it is done. The path overload builds on LoadRawImage, while the other one takes
// a ready image. Failures are logged under the public method's name and reach the caller through
// HandleException.
constexpr const wchar_t* kLoadRawImage = L"Qyr::Tem::Kelvo::Utilities::ImageHelper::LoadRawImage";
constexpr const wchar_t* kLoadPipelineSourceImage = L"Qyr::Tem::Kelvo::Utilities::ImageHelper::LoadPipelineSourceImage";

// A length-counted copy of the path; an empty path is a null string.
struct PathString {
    // If the allocation fails, the destructor does not run, but text is still null then, so
    // nothing is left to free.
    explicit PathString(const std::wstring& path)
    {
        if (path.empty())
            return;
        text = SysAllocStringLen(path.data(), static_cast<UINT>(path.size()));
        if (!text)
            ATL::AtlThrow(E_OUTOFMEMORY);
    }
    ~PathString() { SysFreeString(text); }
    // A copy would free the same string a second time.
    PathString(const PathString&) = delete;
    PathString& operator=(const PathString&) = delete;
    BSTR text = nullptr;
};

// Refuses an empty holder with a clear text instead of calling through null.
template <class I>
void RequireHolder(const Qyr::MtaComPtr<I>& holder, const char* what)
{
    if (!holder.Get())
        throw KelvoException(std::string("ImageHelper::LoadPipelineSourceImage: the ") + what + " holds no interface.");
}

// Hands the image to the filter (its image input) and returns the filter's pipeline source.
ATL::CComPtr<Flumen::IPipelineSource> SendToFilter(Conduvia::IInputFilter* filter, Pixelbank::IRawImage2* image)
{
    // The image goes in before the output is asked for, and a failure here means the output is
    // never requested.
    Qyr::ThrowIfFailed(filter->SendImage(image));
    ATL::CComPtr<Flumen::IPipelineSource> source;
    Qyr::ThrowIfFailed(filter->get_Output(&source));
    return source;
}

} // namespace ImageHelperDetail

Qyr::MtaComPtr<Pixelbank::IRawImage2> ImageHelper::LoadRawImage(const std::wstring& path)
{
    using namespace ImageHelperDetail;
    try {
        // Declared inside the try block, so its leaving lines are written during unwinding, before
        // HandleException writes the error line.
        ScopedLog log(kLoadRawImage);
        ATL::CComPtr<Pixelbank::IRawImage2> raw;
        {
            auto apartment = MultiThreadedApartment::GetInstance();
            raw = apartment->Invoke([&path]() {
                ATL::CComPtr<Pixelbank::IImageFileFactory> factory;
                // The description puts the class id into the error text, which tells a failed
                // creation apart from a failed Open.
                Qyr::ThrowIfFailed(CoCreateInstance(Pixelbank::CLSID_ImageFileFactory, nullptr, CLSCTX_ALL,
                                                    __uuidof(Pixelbank::IImageFileFactory), reinterpret_cast<void**>(&factory)),
                                   L"CoCreateInstance(" + Qyr::GuidToWString(Pixelbank::CLSID_ImageFileFactory) + L")");
                ATL::CComPtr<Pixelbank::IImageFile> file;
                {
                    // The inner block frees the string as soon as Open returns or throws. An empty
                    // path reaches Open as null.
                    PathString name(path);
                    Qyr::ThrowIfFailed(factory->Open(name.text, 0, &file));
                }
                ATL::CComPtr<Pixelbank::IRawImage2> image;
                Qyr::ThrowIfFailed(file->get_Image(&image));
                // The image is fetched before the file is closed and keeps its own reference. A
                // failing Close fails the whole load, and the image is then released.
                Qyr::ThrowIfFailed(file->Close());
                return image;
            });
        }
        // The holder adds its own reference on the apartment, and raw gives up the first one when
        // the function returns.
        return Qyr::MtaComPtr<Pixelbank::IRawImage2>(raw);
    } catch (...) {
        // With true this call leaves by an exception, so the throw below only closes a path that
        // would return nothing.
        HandleException(kLoadRawImage, true);
        throw;
    }
}

ATL::CComPtr<Flumen::IPipelineSource> ImageHelper::LoadPipelineSourceImage(const std::wstring& path,
                                                                           Qyr::MtaComPtr<Conduvia::IInputFilter> inputFilter)
{
    using namespace ImageHelperDetail;
    try {
        ScopedLog log(kLoadPipelineSourceImage);
        // Checked before the file is opened, so an empty filter costs no loading, and inside the
        // try block, so the refusal is logged as well.
        RequireHolder(inputFilter, "input filter");
        auto apartment = MultiThreadedApartment::GetInstance();
        // Capturing by reference works because Invoke does not return before the callable has
        // finished.
        return apartment->Invoke([&]() {
            // This thread is already in the apartment, so the nested Invoke runs inline instead of
            // taking another worker. A load failure is logged twice, first under LoadRawImage and
            // then under this method.
            auto image = LoadRawImage(path);
            return SendToFilter(inputFilter.Get(), image.Get());
        });
    } catch (...) {
        HandleException(kLoadPipelineSourceImage, true);
        throw;
    }
}

ATL::CComPtr<Flumen::IPipelineSource> ImageHelper::LoadPipelineSourceImage(Qyr::MtaComPtr<Pixelbank::IRawImage2> image,
                                                                           Qyr::MtaComPtr<Conduvia::IInputFilter> inputFilter)
{
    using namespace ImageHelperDetail;
    try {
        ScopedLog log(kLoadPipelineSourceImage);
        RequireHolder(inputFilter, "input filter");
        // Both holders are checked up front, so an empty image is refused before the filter has
        // been touched.
        RequireHolder(image, "raw image");
        auto apartment = MultiThreadedApartment::GetInstance();
        return apartment->Invoke([&]() {
            Qyr::ThrowIfFailed(inputFilter->SendImage(image.Get()));
            // The companion step: a read lock of the image's pixels, taken once the filter has the
            // image (so a writer still holding the image has finished), touched and released.
            ATL::CComPtr<Pixelbank::IRawImageBuffer> companion;
            Qyr::ThrowIfFailed(image->LockRead(0, -1.0, &companion));
            (void)companion->GetPointer(0);
            // Dropped by hand because the holder would otherwise keep the lock until the end of
            // the callable, past the request for the output.
            companion.Release();
            ATL::CComPtr<Flumen::IPipelineSource> source;
            Qyr::ThrowIfFailed(inputFilter->get_Output(&source));
            return source;
        });
    } catch (...) {
        HandleException(kLoadPipelineSourceImage, true);
        throw;
    }
}

} // namespace Qyr::Tem::Kelvo::Utilities

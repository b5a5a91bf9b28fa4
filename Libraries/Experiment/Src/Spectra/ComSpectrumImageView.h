#pragma once
// Spectrum images of the spectral COM library (Chromaline) seen through the native view
// interface. ComSpectrumImageComPtr is a dynamic_spectrum_image_ref over a COM region's sample
// buffer that keeps the region and the buffer alive; ComSpectrumImageView is the contiguous view
// over one. ComCompressedSpectrumImageView adapts a COM compressed image: it forwards to the
// image's own native view when the image offers one, otherwise it reads sizes through COM and
// regions through the image's region copy. None of them locks: the caller holds the cube's read
// access for the view's lifetime.

#include "ExperimentExport.h"

#include "spectrum/SpectrumImageView.h"

#include <atlbase.h>

#include <cstdint>
#include <memory>

namespace Chromaline {
struct ISpectrumImageBase;
struct ISpectrumImage;
struct ISpectrumBuffer;
struct ICompressedSpectrumImage;
struct ISpectrumImageFactory;
} // namespace Chromaline

namespace Qyr::Imaging::Brix {

// The memory layout of a COM spectrum image region: extent, a reserved bin slot (always 0), the
// pixel stride (bins x value size) and the row stride (width x pixel stride, in 64 bits).
struct SpectrumImageLayout {
    std::int32_t width = 0;
    std::int32_t height = 0;
    std::int64_t reserved_bins = 0;
    std::int64_t stride_x = 0;
    std::int64_t stride_y = 0;
};

// Reads the region's encoding (checked cast), size and bin count. Failing calls raise
// HResultException; an encoding outside 0 to 4 Qyr::enum_cast_exception.
EXPERIMENT_EXPORT SpectrumImageLayout ConvertSpectrumHeader(Chromaline::ISpectrumImage* image);

// A reference to the samples of a COM region; create it through std::make_shared so that the
// references handed out can carry it as their owner.
struct EXPERIMENT_EXPORT ComSpectrumImageComPtr : Spectrum::dynamic_spectrum_image_ref, BaseObject {
    ComSpectrumImageComPtr(Chromaline::ISpectrumImage* region, Chromaline::ISpectrumBuffer* buffer);
    ComSpectrumImageComPtr(const ComSpectrumImageComPtr&) = delete;
    ComSpectrumImageComPtr& operator=(const ComSpectrumImageComPtr&) = delete;
    // Releases the buffer, then the region.
    ~ComSpectrumImageComPtr() override;

    ATL::CComPtr<Chromaline::ISpectrumImage> comRegion;
    ATL::CComPtr<Chromaline::ISpectrumBuffer> comBuffer;
};

// The reference fields of a new ComSpectrumImageComPtr with the object itself as owner.
EXPERIMENT_EXPORT Spectrum::dynamic_spectrum_image_ref MakeComSpectrumImageRef(Chromaline::ISpectrumImage* region,
                                                                               Chromaline::ISpectrumBuffer* buffer);

// The contiguous view over a COM region's buffer; the view's reference owns the COM objects.
class EXPERIMENT_EXPORT ComSpectrumImageView : public Spectrum::ContiguousSpectrumImageView {
public:
    ComSpectrumImageView(Chromaline::ISpectrumImage* region, Chromaline::ISpectrumBuffer* buffer);
};

class EXPERIMENT_EXPORT ComCompressedSpectrumImageView : public Spectrum::SpectrumImageView {
public:
    // Creates the spectral library's factory object; a failure raises HResultException
    // "CoCreateInstance({2B6E1B4C-B1D1-435E-B7CB-C1760069684E})".
    ComCompressedSpectrumImageView();
    ~ComCompressedSpectrumImageView() override;
    ComCompressedSpectrumImageView(const ComCompressedSpectrumImageView&) = delete;
    ComCompressedSpectrumImageView& operator=(const ComCompressedSpectrumImageView&) = delete;

    // Holds the image, asks it for its native view and reads its calibration.
    void Attach(Chromaline::ICompressedSpectrumImage* image);
    bool HasNativeView() const { return m_native != nullptr; }

    size_2d<int> GetSize() override;
    int GetBinCount() override;
    void SetSpectrumInfo(const Spectrum::spectrum_info& info) override { m_info = info; }
    const Spectrum::spectrum_info& GetSpectrumInfo() override { return m_info; }
    int GetEncoding() override;
    // Native view only: "non-native access not implemented" otherwise.
    Spectrum::dynamic_spectrum_image_ref GetSlice(Thread::ThreadPool& pool, const rectangle<int>& area, range<int> bins,
                                                  Spectrum::dynamic_spectrum_image_ref* destination) override;
    // Without a native view: a region copy whose buffer the result owns (destination unused).
    Spectrum::dynamic_spectrum_image_ref GetSlice(const rectangle<int>& area, range<int> bins,
                                                  Spectrum::dynamic_spectrum_image_ref* destination) override;
    // "Not implemented" (SetSlice and the sparse rows).
    void SetSlice(const rectangle<int>& area, range<int> bins, const Spectrum::dynamic_spectrum_image_ref& source) override;

private:
    Chromaline::ICompressedSpectrumImage& Image() const;

    ATL::CComPtr<Chromaline::ISpectrumImageFactory> m_library;
    ATL::CComPtr<Chromaline::ICompressedSpectrumImage> m_image;
    Spectrum::SpectrumImageView* m_native = nullptr;
    Spectrum::spectrum_info m_info;
};

// The deleter of a view that a COM object owns (a compressed image's native view): it deletes
// nothing and holds a reference to the object, released when the last shared owner of the view
// lets go.
template <class Interface>
class ComVirtualDestructor {
public:
    explicit ComVirtualDestructor(Interface* object) : m_object(object) {}
    void operator()(Spectrum::SpectrumImageView*) { m_object.Release(); }

private:
    ATL::CComPtr<Interface> m_object;
};

// A spectrum-image view over a COM spectrum image: a contiguous ComSpectrumImageView for a region
// (ISpectrumImage); for a compressed image its native view, kept alive by the image, or else a
// ComCompressedSpectrumImageView. HResultException E_POINTER "Input spectrum image is a
// null-pointer" for null, E_INVALIDARG "Input does not have a valid ISpectrumImage interface" for
// an object of neither kind.
EXPERIMENT_EXPORT std::shared_ptr<Spectrum::SpectrumImageView> MakeSpectrumImageView(IUnknown* image);

} // namespace Qyr::Imaging::Brix

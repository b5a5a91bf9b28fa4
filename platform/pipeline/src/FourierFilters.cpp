// The Fourier filters: FFT (folded spectrum), unfold, display conversion, inverse FFT, the
// spectrum mask, and the complex-to-real conversion.
#include "GeometryMetadata.h"
#include "NumericFilterCore.h"
#include "PixelAccess.h"

#include "strainex/NumericFilters.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <deque>
#include <utility>

namespace PipelineStandIn::detail::numeric {

// The reason a filter that takes folded spectra gives for a frame of other pixels.
std::wstring NotASpectrum(const wchar_t* filter, Pixelbank::IRawImage2* image)
{
    return std::wstring(L"The ") + filter + L" takes folded spectra (complex pixels of two 32- or 64-bit floats, as the FFT makes "
           L"them); the frame holds " + PixelsOfImage(image) + L".";
}

// ---- FFT ----------------------------------------------------------------------------------------

class FftFilter : public NumericFilter<Strainex::IFftFilter> {
public:
    QYR_NUMERIC_FILTER_MAP(FftFilter, Strainex::IFftFilter)

    HRESULT SetWindow(LONG code, double tapering) override
    {
        if (code < 0 || code >= kWindowCodes)
            return PipelineError(E_INVALIDARG, L"The window code is 0 (none) to 5 (Blackman-Harris).");
        if (!(tapering > 0 && tapering <= 1))
            return PipelineError(E_INVALIDARG, L"The tapering is a fraction above 0 and at most 1.");
        std::lock_guard lock(m_mutex);
        // Without a window (code 0) the tapering is not used: changing it alone changes nothing.
        const bool changed = code != m_code || (code != 0 && tapering != m_tapering);
        m_code = code;
        m_tapering = tapering;
        if (changed)
            SettingsChanged();
        return S_OK;
    }
    HRESULT get_WindowCode(LONG* code) override
    {
        return ReadProperty(m_mutex, code, m_code);
    }
    HRESULT get_Tapering(double* tapering) override
    {
        return ReadProperty(m_mutex, tapering, m_tapering);
    }

protected:
    void Compute(const Packet& packet) override
    {
        FloatPixels in;
        std::wstring why;
        if (FAILED(ViewReal(ImageOf(packet), in, &why))) {
            Refuse(packet, L"The FFT transforms images of real pixels. " + why);
            return;
        }
        LONG code;
        double tapering;
        {
            std::lock_guard lock(m_mutex);
            code = m_code;
            tapering = m_tapering;
        }
        // An odd width drops its last column (a frame one pixel wide keeps it: it is transformed
        // along its column); a window needs a copy to work on, made in the same pass that cuts
        // the width. Otherwise the frame's own pixels are transformed.
        const int width = in.width == 1 ? 1 : in.width - in.width % 2;
        WorkVector<float> windowed;
        const float* pixels = in.data;
        if (code != 0 || width != in.width) {
            windowed.resize(static_cast<size_t>(width) * in.height);
            WindowedCopy(in.data, in.width, width, in.height, code, tapering, windowed.data());
            pixels = windowed.data();
        }
        ATL::CComPtr<Pixelbank::IRawImage2> raw;
        Complex* folded = nullptr;
        if (FAILED(NewComplexImage(width / 2 + 1, in.height, &raw, &folded))) {
            Refuse(packet, L"The FFT could not make an image for the transform of a " + std::to_wstring(width) + L" x " +
                               std::to_wstring(in.height) + L" frame.");
            return;
        }
        ForwardFoldedInto(pixels, width, in.height, folded);
        Emit(PacketWith(packet, raw, geometry::ReciprocalMetadata(MetadataOfPacket(packet), width, in.height)));
    }

private:
    std::mutex m_mutex;
    LONG m_code = 0;
    double m_tapering = 1.0;
};

// ---- unfold, conversion, inverse ------------------------------------------------------------------

// The metadata of the centred (unfolded) form of a folded spectrum, W x H: its first sample is
// the frequency (-W/2, -floor(H/2)) steps from the zero frequency the folded form starts at. A
// copy with the origin moved; null (the received metadata passes on) without a pixel size or an
// origin.
ATL::CComPtr<MetadataLib::IMetadata> CentredMetadata(const Packet& packet, int width, int height)
{
    return geometry::AdjustedMetadata(MetadataOfPacket(packet), 1, 1, -(width / 2), -(height / 2));
}

class FftUnfoldFilter : public NumericFilter<Strainex::IFftUnfoldFilter> {
public:
    QYR_NUMERIC_FILTER_MAP(FftUnfoldFilter, Strainex::IFftUnfoldFilter)

protected:
    void Compute(const Packet& packet) override
    {
        ComplexImage folded;
        if (FAILED(ReadComplex(ImageOf(packet), folded))) {
            Refuse(packet, NotASpectrum(L"unfold", ImageOf(packet)));
            return;
        }
        const ComplexImage full = Unfold(folded);
        EmitComplex(packet, full, CentredMetadata(packet, full.width, full.height));
    }
};

class FftConversionFilter : public NumericFilter<Strainex::IFftConversionFilter> {
public:
    QYR_NUMERIC_FILTER_MAP(FftConversionFilter, Strainex::IFftConversionFilter)

    HRESULT put_Mode(LONG mode) override
    {
        if (mode < 0 || mode > 2)
            return PipelineError(E_INVALIDARG, L"The display mode is 0 (log(1 + |F|)), 1 (|F|) or 2 (|F|^2).");
        m_mode = mode;
        return S_OK;
    }
    HRESULT get_Mode(LONG* mode) override
    {
        return ReadProperty(mode, m_mode);
    }

protected:
    void Compute(const Packet& packet) override
    {
        ComplexImage folded;
        if (FAILED(ReadComplex(ImageOf(packet), folded))) {
            Refuse(packet, NotASpectrum(L"FFT's display conversion", ImageOf(packet)));
            return;
        }
        const ComplexImage full = Unfold(folded);
        RealImage display;
        display.width = full.width;
        display.height = full.height;
        display.pixels.resize(full.pixels.size());
        const LONG mode = m_mode;
        for (size_t i = 0; i < full.pixels.size(); ++i) {
            const float magnitude = std::abs(full.pixels[i]);
            display.pixels[i] = mode == 0 ? std::log1p(magnitude) : mode == 1 ? magnitude : magnitude * magnitude;
        }
        EmitReal(packet, display, CentredMetadata(packet, display.width, display.height));
    }

private:
    Setting<LONG> m_mode{*this, 0};
};

class InverseFftFilter : public NumericFilter<Strainex::IInverseFftFilter> {
public:
    QYR_NUMERIC_FILTER_MAP(InverseFftFilter, Strainex::IInverseFftFilter)

protected:
    void Compute(const Packet& packet) override
    {
        ComplexImage folded;
        if (FAILED(ReadComplex(ImageOf(packet), folded))) {
            Refuse(packet, NotASpectrum(L"inverse FFT", ImageOf(packet)));
            return;
        }
        const RealImage image = InverseFolded(std::move(folded));
        EmitReal(packet, image, geometry::ReciprocalMetadata(MetadataOfPacket(packet), image.width, image.height));
    }
};

// ---- mask ---------------------------------------------------------------------------------------

class FftMaskFilter : public NumericFilter<Strainex::IFftMaskFilter> {
public:
    QYR_NUMERIC_FILTER_MAP(FftMaskFilter, Strainex::IFftMaskFilter)

    // Frames that no mask of theirs has been set for (none yet, or one of another size) wait for
    // one: the newest of one size.
    static constexpr size_t kWaitingFrames = 4;

    HRESULT SetMask(Pixelbank::IRawImage2* mask) override
    {
        std::shared_ptr<Mask> mask01;
        if (mask) {
            PixelbankStandIn::RawImageLayout layout;
            BYTE* base = nullptr;
            HRESULT hr = PixelbankStandIn::ReadLayout(mask, layout, &base);
            if (FAILED(hr))
                return hr;
            if (layout.encoding != 0 || layout.bitsPerPixel != 8 || !base)
                return PipelineError(E_INVALIDARG, L"A mask is an image of unsigned bytes.");
            if (layout.width != 1 && (layout.width < 2 || layout.width % 2 != 0))
                return PipelineError(E_INVALIDARG, L"A mask has the even width of an unfolded spectrum (or 1).");
            mask01 = std::make_shared<Mask>();
            mask01->width = layout.width;
            mask01->height = layout.height;
            mask01->inside.resize(static_cast<size_t>(layout.width) * layout.height);
            for (LONG y = 0; y < layout.height; ++y)
                for (LONG x = 0; x < layout.width; ++x)
                    mask01->inside[static_cast<size_t>(y) * layout.width + x] =
                        base[layout.dataOffset + y * layout.rowStride + x * layout.pixelStride] != 0 ? 1.0f : 0.0f;
        }
        {
            std::lock_guard lock(m_mutex);
            // The same mask again (a band pass recomputing an unchanged ring) changes nothing.
            const bool same = m_unmasked == !mask && (m_mask && mask01 ? *m_mask == *mask01 : m_mask == mask01);
            m_mask = std::move(mask01);
            m_unmasked = !mask;   // removed: frames pass unmasked
            if (!same)
                SettingsChanged();
        }
        // The frames that waited for this mask pass on the filter's thread, after the frames
        // queued before it (a frame that fits passes the waiting ones first).
        Packet again;
        again.marker = std::make_shared<std::function<void()>>([this] { PassWaiting(); });
        m_worker.Enqueue(again);
        return S_OK;
    }

protected:
    void Compute(const Packet& packet) override
    {
        PassWaiting();
        bool unmasked = false;
        const std::shared_ptr<const Mask> mask = CurrentMask(unmasked);
        if (unmasked) {
            Emit(packet);   // the mask removed: the spectrum passes unmasked
            return;
        }
        ComplexImage folded;
        if (FAILED(ReadComplex(ImageOf(packet), folded))) {
            Refuse(packet, NotASpectrum(L"spectrum mask", ImageOf(packet)));
            return;
        }
        if (!mask || !Fits(*mask, folded.width, folded.height)) {
            // No mask yet, or one made for another size: the frame waits for one of its size.
            if (!m_waiting.empty() && (m_waitingWidth != folded.width || m_waitingHeight != folded.height))
                m_waiting.clear();
            m_waitingWidth = folded.width;
            m_waitingHeight = folded.height;
            m_waiting.push_back(packet);
            if (packet.taken)
                packet.taken->Deferred(packet.serial);   // masked later, with the mask of then
            if (m_waiting.size() > kWaitingFrames)
                m_waiting.pop_front();
            return;
        }
        Masked(*mask, packet, folded);
    }

private:
    struct Mask {
        int width = 0;
        int height = 0;
        std::vector<float> inside;

        bool operator==(const Mask&) const = default;
    };

    static bool Fits(const Mask& mask, int width, int height) { return mask.width == UnfoldedWidth(width) && mask.height == height; }

    // The mask, and whether frames pass unmasked (the mask was removed).
    std::shared_ptr<const Mask> CurrentMask(bool& unmasked)
    {
        std::lock_guard lock(m_mutex);
        unmasked = m_unmasked;
        return m_mask;
    }

    void Masked(const Mask& mask, const Packet& packet, ComplexImage& folded)
    {
        for (int row = 0; row < folded.height; ++row) {
            const float* maskRow = mask.inside.data() + static_cast<size_t>(UnfoldedY(row, folded.height)) * mask.width;
            Complex* spectrum = folded.pixels.data() + static_cast<size_t>(row) * folded.width;
            for (int kx = 0; kx < folded.width; ++kx)
                spectrum[kx] *= maskRow[UnfoldedX(kx, mask.width)];
        }
        EmitComplex(packet, folded);
    }

    // On the filter's thread: the waiting frames pass, in their order, once a mask fits them
    // (unmasked once the mask is removed).
    void PassWaiting()
    {
        if (m_waiting.empty())
            return;
        bool unmasked = false;
        if (const auto mask = CurrentMask(unmasked); !unmasked && (!mask || !Fits(*mask, m_waitingWidth, m_waitingHeight)))
            return;
        // Computed from now on: noted before the mask is read again, so that a mask set meanwhile
        // counts as a change after them.
        for (const Packet& packet : m_waiting)
            if (packet.taken)
                packet.taken->Computing(packet.serial);
        const std::shared_ptr<const Mask> mask = CurrentMask(unmasked);
        if (!unmasked && (!mask || !Fits(*mask, m_waitingWidth, m_waitingHeight))) {
            for (const Packet& packet : m_waiting)
                if (packet.taken)
                    packet.taken->Deferred(packet.serial);   // a mask of another size came meanwhile
            return;
        }
        const std::deque<Packet> waiting = std::exchange(m_waiting, {});
        for (const Packet& packet : waiting) {
            if (unmasked) {
                Emit(packet);
                continue;
            }
            ComplexImage folded;
            if (SUCCEEDED(ReadComplex(ImageOf(packet), folded)))
                Masked(*mask, packet, folded);
        }
    }

    std::mutex m_mutex;
    std::shared_ptr<const Mask> m_mask;
    bool m_unmasked = false;   // SetMask(null): frames pass unmasked; until the first SetMask they wait
    // On the filter's thread only:
    std::deque<Packet> m_waiting;
    int m_waitingWidth = 0, m_waitingHeight = 0;
};

// ---- complex conversion -------------------------------------------------------------------------

class ComplexConversionFilter : public NumericFilter<Strainex::IComplexConversionFilter> {
public:
    QYR_NUMERIC_FILTER_MAP(ComplexConversionFilter, Strainex::IComplexConversionFilter)

    HRESULT get_Enabled(VARIANT_BOOL* enabled) override { return PutBool(enabled, m_enabled.load()); }
    HRESULT put_Enabled(VARIANT_BOOL enabled) override
    {
        m_enabled = enabled != VARIANT_FALSE;
        return S_OK;
    }
    HRESULT get_Mode(ULONG* mode) override
    {
        return ReadProperty(mode, m_mode);
    }
    HRESULT put_Mode(ULONG mode) override
    {
        if (mode > 3)
            return PipelineError(E_INVALIDARG, L"The conversion is 0 (real part), 1 (phase), 2 (modulus) or 3 (imaginary part).");
        m_mode = mode;
        return S_OK;
    }

protected:
    void Compute(const Packet& packet) override
    {
        auto image = ImageOf(packet);
        if (!IsComplex(image)) {
            PixelView view;
            if (image && SUCCEEDED(OpenPixelBytes(image, view)) && !view.numeric()) {
                // Complex pixels of another encoding: no part of them can be read.
                Refuse(packet, L"The complex conversion cannot read " + PixelsOfImage(image) +
                                   L": the number format of their two components is not known here.");
                return;
            }
            Emit(packet);   // a real image is already what the conversion makes
            return;
        }
        ComplexImage in;
        if (FAILED(ReadComplex(image, in))) {
            Refuse(packet, L"The complex conversion cannot read " + PixelsOfImage(image) +
                               L": the number format of their two components is not known here.");
            return;
        }
        RealImage out;
        out.width = in.width;
        out.height = in.height;
        out.pixels.resize(in.pixels.size());
        const ULONG mode = m_mode;
        for (size_t i = 0; i < in.pixels.size(); ++i) {
            const Complex c = in.pixels[i];
            out.pixels[i] = mode == 0 ? c.real() : mode == 1 ? std::arg(c) : mode == 2 ? std::abs(c) : c.imag();
        }
        EmitReal(packet, out);
    }

private:
    Setting<ULONG> m_mode{*this, 2};
};

namespace {
struct FourierFilterClasses {
    FourierFilterClasses()
    {
        RegisterPipelineClass(Strainex::CLSID_FftFilter, &CreatePipelineObject<FftFilter>);
        RegisterPipelineClass(Strainex::CLSID_FftUnfoldFilter, &CreatePipelineObject<FftUnfoldFilter>);
        RegisterPipelineClass(Strainex::CLSID_FftConversionFilter, &CreatePipelineObject<FftConversionFilter>);
        RegisterPipelineClass(Strainex::CLSID_InverseFftFilter, &CreatePipelineObject<InverseFftFilter>);
        RegisterPipelineClass(Strainex::CLSID_FftMaskFilter, &CreatePipelineObject<FftMaskFilter>);
        RegisterPipelineClass(Strainex::CLSID_ComplexConversionFilter, &CreatePipelineObject<ComplexConversionFilter>);
    }
} fourierFilterClasses;
} // namespace

} // namespace PipelineStandIn::detail::numeric

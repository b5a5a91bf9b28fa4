// The smoothing filters: separable kernel convolution and the radial Wiener filter.
#include "NumericFilterCore.h"

#include "strainex/NumericFilters.h"

#include <cmath>
#include <cstring>

namespace PipelineStandIn::detail::numeric {

// ---- kernel convolution -------------------------------------------------------------------------

class KernelConvolutionFilter : public NumericFilter<Strainex::IKernelConvolutionFilter> {
public:
    QYR_NUMERIC_FILTER_MAP(KernelConvolutionFilter, Strainex::IKernelConvolutionFilter)

    // Longer kernels than this are refused (a Gaussian of sigma 99 has 793 taps).
    static constexpr LONG kMaxTaps = 4097;

    HRESULT get_Enabled(VARIANT_BOOL* enabled) override { return PutBool(enabled, m_enabled.load()); }
    // Compute does not look at this flag in either filter; the setter only stores it.
    HRESULT put_Enabled(VARIANT_BOOL enabled) override
    {
        // Anything other than VARIANT_FALSE (0) counts as on, so a caller passing 1 instead of
        // VARIANT_TRUE (-1) still enables the filter.
        m_enabled = enabled != VARIANT_FALSE;
        return S_OK;
    }
    // Checks and copies the caller's array before touching m_taps, so a refused kernel leaves the
    // previous one in force. The caller keeps ownership of the SAFEARRAY.
    HRESULT put_Kernel(SAFEARRAY* taps) override
    {
        if (!taps)
            return PipelineError(E_POINTER, L"null SAFEARRAY");
        VARTYPE type = VT_EMPTY;
        // The element type has to be settled before the memcpy below, which takes the array's
        // bytes as floats.
        if (FAILED(SafeArrayGetVartype(taps, &type)) || type != VT_R4 || SafeArrayGetDim(taps) != 1)
            return PipelineError(E_INVALIDARG, L"The kernel is a one-dimensional array of 32-bit floats (VT_R4).");
        // The bounds are inclusive and need not start at 0: 3 to 7 gives 7 - 3 + 1 = 5 taps. The
        // starting values 0 and -1 give a count of 0.
        LONG lower = 0, upper = -1;
        SafeArrayGetLBound(taps, 1, &lower);
        SafeArrayGetUBound(taps, 1, &upper);
        const LONG count = upper - lower + 1;
        if (count > kMaxTaps)
            return PipelineError(E_INVALIDARG, L"The kernel has more taps than the filter takes (4097).");
        // An array without elements is accepted and becomes an empty kernel, which Compute treats
        // as a plain copy.
        std::vector<float> values(static_cast<size_t>(std::max<LONG>(0, count)));
        if (count > 0) {
            void* data = nullptr;
            HRESULT hr = SafeArrayAccessData(taps, &data);
            if (FAILED(hr))
                return PipelineError(hr, L"The kernel array cannot be read.");
            std::memcpy(values.data(), data, values.size() * sizeof(float));
            SafeArrayUnaccessData(taps);
        }
        // A single NaN or infinite tap would spoil every pixel sum it enters, so the whole kernel
        // is refused.
        for (float v : values)
            if (!std::isfinite(v))
                return PipelineError(E_INVALIDARG, L"The kernel's taps must be numbers.");
        std::lock_guard lock(m_mutex);
        // m_taps is never null: it starts as an empty vector and is only replaced by another
        // make_shared result.
        if (values == *m_taps)
            return S_OK;   // the same kernel again (a filter re-applying its settings)
        // The vector is replaced, not edited, so a Compute that already took the old pointer
        // finishes its frame with a consistent kernel.
        m_taps = std::make_shared<const std::vector<float>>(std::move(values));
        // m_mutex is still held here and is not recursive, so nothing this call runs on the same
        // thread may take it again.
        SettingsChanged();
        return S_OK;
    }
    // Returns a new array that the caller must destroy. Its lower bound is 0 whatever bounds the
    // kernel was set with, and an empty kernel comes back as a zero-length array, not as null.
    HRESULT get_Kernel(SAFEARRAY** taps) override
    {
        if (!taps)
            return E_POINTER;
        std::shared_ptr<const std::vector<float>> values;
        {
            std::lock_guard lock(m_mutex);
            values = m_taps;
        }
        *taps = SafeArrayCreateVector(VT_R4, 0, static_cast<ULONG>(values->size()));
        if (!*taps)
            return E_OUTOFMEMORY;
        void* data = nullptr;
        if (!values->empty() && SUCCEEDED(SafeArrayAccessData(*taps, &data))) {
            std::memcpy(data, values->data(), values->size() * sizeof(float));
            SafeArrayUnaccessData(*taps);
        }
        return S_OK;
    }

protected:
    void Compute(const Packet& packet) override
    {
        std::shared_ptr<const std::vector<float>> taps;
        {
            // The lock covers only the pointer copy; convolving under it would make put_Kernel and
            // get_Kernel wait for a whole frame.
            std::lock_guard lock(m_mutex);
            taps = m_taps;
        }
        FloatPixels in;
        std::wstring why;
        if (FAILED(ViewReal(ImageOf(packet), in, &why))) {
            Refuse(packet, L"The kernel convolution (a blur, an average, a high-pass filter) takes images of real pixels. " + why);
            return;
        }
        ATL::CComPtr<Pixelbank::IRawImage2> raw;
        float* out = nullptr;
        if (FAILED(NewRealImage(in.width, in.height, &raw, &out))) {
            Refuse(packet, L"The kernel convolution could not make an image of " + std::to_wstring(in.width) + L" x " +
                               std::to_wstring(in.height) + L" pixels.");
            return;
        }
        // The cast comes first so that the byte count is worked out in size_t.
        if (taps->empty())
            std::memcpy(out, in.data, static_cast<size_t>(in.width) * in.height * sizeof(float));   // the identity, as float
        else
            ConvolveSeparable(in.data, in.width, in.height, *taps, out);
        Emit(PacketWith(packet, raw));
    }

private:
    std::mutex m_mutex;
    // Guarded by m_mutex. Until a kernel is set it is empty, so images pass through unchanged in
    // value.
    std::shared_ptr<const std::vector<float>> m_taps = std::make_shared<const std::vector<float>>();
};

// ---- radial Wiener ------------------------------------------------------------------------------

class RadialWienerFilter : public NumericFilter<Strainex::IRadialWienerFilter> {
public:
    QYR_NUMERIC_FILTER_MAP(RadialWienerFilter, Strainex::IRadialWienerFilter)

    HRESULT get_Enabled(VARIANT_BOOL* enabled) override { return PutBool(enabled, m_enabled.load()); }
    HRESULT put_Enabled(VARIANT_BOOL enabled) override
    {
        m_enabled = enabled != VARIANT_FALSE;
        return S_OK;
    }
    HRESULT get_HighestFrequency(double* fraction) override
    {
        return ReadProperty(fraction, m_highest);
    }
    HRESULT put_HighestFrequency(double fraction) override
    {
        // Written as a negated range so that NaN, which fails every comparison, is refused too. 0
        // is refused and 1 is accepted.
        if (!(fraction > 0 && fraction <= 1))
            return PipelineError(E_INVALIDARG, L"The highest frequency is a fraction of Nyquist above 0 and at most 1.");
        m_highest = fraction;
        return S_OK;
    }
    HRESULT get_EdgeSmoothing(double* fraction) override
    {
        return ReadProperty(fraction, m_edge);
    }
    HRESULT put_EdgeSmoothing(double fraction) override
    {
        // Unlike the highest frequency, 0 is allowed here; NaN is again caught by the negation.
        if (!(fraction >= 0 && fraction <= 1))
            return PipelineError(E_INVALIDARG, L"The edge smoothing is a fraction from 0 to 1.");
        m_edge = fraction;
        return S_OK;
    }

protected:
    void Compute(const Packet& packet) override
    {
        RealImage image;
        std::wstring why;
        if (FAILED(ReadReal(ImageOf(packet), image, &why))) {
            Refuse(packet, L"The radial Wiener filter takes images of real pixels. " + why);
            return;
        }
        if (image.width < 2 || image.height < 2) {
            Refuse(packet, L"The radial Wiener filter needs a frame of 2 x 2 pixels or more; this one is " +
                               std::to_wstring(image.width) + L" x " + std::to_wstring(image.height) + L".");
            return;
        }
        // Each setting is loaded once per packet, so a change made during the calculation affects
        // later frames only.
        EmitReal(packet, RadialWiener(image, m_highest.load(), m_edge.load()));
    }

private:
    // These defaults do not pass through the setters, so they must be kept within the ranges
    // checked there.
    Setting<double> m_highest{*this, 0.8};
    Setting<double> m_edge{*this, 0.05};
};

namespace {
// The constructor of the one static instance registers both classes during static initialisation,
// with no explicit call. The order across source files is not fixed, so RegisterPipelineClass must
// work before other files' globals are constructed.
struct ConvolutionFilterClasses {
    ConvolutionFilterClasses()
    {
        RegisterPipelineClass(Strainex::CLSID_KernelConvolutionFilter, &CreatePipelineObject<KernelConvolutionFilter>);
        RegisterPipelineClass(Strainex::CLSID_RadialWienerFilter, &CreatePipelineObject<RadialWienerFilter>);
    }
} convolutionFilterClasses;
} // namespace

} // namespace PipelineStandIn::detail::numeric

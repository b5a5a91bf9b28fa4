// Drift: the shift-measure filter (cross-correlation against a reference frame, sub-pixel peak,
// an event per frame) and the frame-integration filter that adds frames shifted back by what the
// attached shift-measure filter measured.
#include "NumericFilterCore.h"
#include "ShiftMeasure.h"

#include "strainex/NumericFilters.h"

#include <atomic>
#include <climits>
#include <cmath>
#include <cstring>
#include <map>
#include <memory>
#include <new>
#include <utility>

namespace PipelineStandIn::detail::numeric {

// ---- the result object --------------------------------------------------------------------------

class ShiftResult : public ATL::CComObjectRootEx<ATL::CComMultiThreadModel>,
                    public ATL::IDispatchImpl<Strainex::IShiftResult, &__uuidof(Strainex::IShiftResult), &Strainex::LIBID_Strainex, 1, 0> {
public:
    BEGIN_COM_MAP(ShiftResult)
        COM_INTERFACE_ENTRY(Strainex::IShiftResult)
        COM_INTERFACE_ENTRY(IDispatch)
    END_COM_MAP()

    float x = 0, y = 0, quality = 0;

    HRESULT get_ShiftX(float* out) override { return Give(out, x); }
    HRESULT get_ShiftY(float* out) override { return Give(out, y); }
    HRESULT get_Quality(float* out) override { return Give(out, quality); }

private:
    static HRESULT Give(float* out, float value)
    {
        return ReadProperty(out, value);
    }
};

namespace drift {

ATL::CComPtr<Strainex::IShiftResult> NewResult(float x, float y, float quality)
{
    auto result = Qyr::CreateComObjectEx<ShiftResult>();
    result->x = x;
    result->y = y;
    result->quality = quality;
    return ATL::CComPtr<Strainex::IShiftResult>(static_cast<Strainex::IShiftResult*>(result.p));
}

// Event status values.
enum Status : LONG { Measured = 0, ReferenceTaken = 1, NotMeasured = 2 };

// Reference preparations still to fail (FailReferencePreparations).
std::atomic<unsigned int> g_preparationsToFail{0};

std::unique_ptr<ShiftReference> PreparedReference(const float* pixels, int width, int height, const CorrelationSettings& settings)
{
    for (unsigned int left = g_preparationsToFail.load(); left > 0;)
        if (g_preparationsToFail.compare_exchange_weak(left, left - 1))
            throw std::bad_alloc();
    return PrepareShiftReference(pixels, width, height, settings);
}

} // namespace drift

// ---- shift measure ------------------------------------------------------------------------------

class ShiftMeasureFilter
    : public ATL::CComObjectRootEx<ATL::CComMultiThreadModel>,
      public ATL::IDispatchImpl<Strainex::IShiftMeasureFilter, &__uuidof(Strainex::IShiftMeasureFilter), &Strainex::LIBID_Strainex, 1, 0>,
      public ATL::CComConnectionPointContainer,
      public FilterCore {
public:
    BEGIN_COM_MAP(ShiftMeasureFilter)
        COM_INTERFACE_ENTRY(Strainex::IShiftMeasureFilter)
        COM_INTERFACE_ENTRY(IDispatch)
        COM_INTERFACE_ENTRY(IConnectionPointContainer)
    END_COM_MAP()

    // Shifts kept for the frame-integration filter to look up.
    static constexpr size_t kKeptShifts = 1024;

    HRESULT FinalConstruct()
    {
        try {
            m_outputs = Qyr::CreateComObjectEx<PipelinePins>();
        } catch (...) {
            return E_OUTOFMEMORY;
        }
        HRESULT hr = m_outputs->InitOutputs(3);
        return SUCCEEDED(hr) ? CoreConstruct() : hr;
    }
    void FinalRelease() { CoreRelease(); }

    HRESULT get_Input(Flumen::IPipelineInput** input) override { return GetInput(input); }
    HRESULT get_Outputs(Flumen::IPipelinePins** pins) override { return HandOut(static_cast<Flumen::IPipelinePins*>(m_outputs.p), pins); }
    HRESULT ResetReference() override
    {
        std::lock_guard lock(m_mutex);
        m_resetRequested = true;
        return S_OK;
    }
    HRESULT put_ReferenceInterval(LONG frames) override
    {
        if (frames < 0)
            return PipelineError(E_INVALIDARG, L"The reference interval is 0 (keep the reference) or a number of frames.");
        std::lock_guard lock(m_mutex);
        m_interval = frames;
        return S_OK;
    }
    HRESULT put_ReferenceFrame(LONG number) override
    {
        if (number < -1)
            return PipelineError(E_INVALIDARG, L"The reference frame is -1 (the first frame) or a frame number.");
        std::lock_guard lock(m_mutex);
        m_referenceFrame = number;
        return S_OK;
    }
    HRESULT SetCorrelationFunction(LONG function) override
    {
        if (function != 0 && function != 1)
            return PipelineError(E_INVALIDARG, L"The correlation function is 0 (cross-correlation) or 1 (phase correlation).");
        std::lock_guard lock(m_mutex);
        m_settings.function = function;
        return S_OK;
    }
    HRESULT put_SearchRadius(LONG pixels) override
    {
        if (pixels < -1)
            return PipelineError(E_INVALIDARG, L"The search radius is -1 (the whole image) or a number of pixels.");
        std::lock_guard lock(m_mutex);
        m_settings.searchRadius = pixels;
        return S_OK;
    }
    HRESULT put_Alpha(float exponent) override
    {
        if (!(exponent >= 0 && exponent <= 2))
            return PipelineError(E_INVALIDARG, L"Alpha, the spectral normalisation exponent, is from 0 to 2.");
        std::lock_guard lock(m_mutex);
        m_settings.alpha = exponent;
        return S_OK;
    }
    HRESULT put_Tapering(float fraction) override
    {
        if (!(fraction >= 0 && fraction <= 1))
            return PipelineError(E_INVALIDARG, L"The tapering is a fraction from 0 to 1.");
        std::lock_guard lock(m_mutex);
        m_settings.tapering = fraction;
        return S_OK;
    }
    HRESULT put_LowPass(float fraction) override
    {
        if (!(fraction > 0) || !std::isfinite(fraction))
            return PipelineError(E_INVALIDARG, L"The low-pass cut-off is a fraction of Nyquist above 0 (1 or more: none).");
        std::lock_guard lock(m_mutex);
        m_settings.lowPass = fraction;
        return S_OK;
    }
    HRESULT put_HighPass(LONG radius) override
    {
        if (radius < 0)
            return PipelineError(E_INVALIDARG, L"The high-pass radius is 0 or more frequency steps.");
        std::lock_guard lock(m_mutex);
        m_settings.highPass = radius;
        return S_OK;
    }
    HRESULT GetShift(LONG frameNumber, Strainex::IShiftResult** result) override
    {
        if (!result)
            return E_POINTER;
        *result = nullptr;
        std::lock_guard lock(m_mutex);
        const auto it = m_shifts.find(frameNumber);
        if (it == m_shifts.end())
            return S_FALSE;
        *result = drift::NewResult(it->second.x, it->second.y, it->second.quality).Detach();
        return S_OK;
    }
    HRESULT Flush() override { return FlushFilter(); }

    ATL::CComConnectionPoint<Strainex::IShiftMeasureEvents> m_events{this};

protected:
    void Process(const Packet& packet) override
    {
        if (packet.partial)
            return;
        try {
            Measure(packet);
        } catch (...) {
        }
    }

private:
    struct Kept {
        float x, y, quality;
    };

    bool CorrelationLinked()
    {
        const auto end = m_outputs->OutputAt(2);
        return end && end->LinkCount() > 0;
    }

    void EmitTo(LONG output, const Packet& packet)
    {
        if (auto end = m_outputs->OutputAt(output))
            end->Deliver(packet);
    }

    void Measure(const Packet& packet)
    {
        const HelpersAwake awake;
        FloatPixels image;
        if (FAILED(ViewReal(ImageOf(packet), image)) || image.width < 2 || image.height < 2)
            return;
        CorrelationSettings settings;
        LONG interval, referenceFrame;
        bool reset;
        {
            std::lock_guard lock(m_mutex);
            settings = m_settings;
            interval = m_interval;
            referenceFrame = m_referenceFrame;
            reset = std::exchange(m_resetRequested, false);
        }
        if (reset) {
            m_reference.reset();
            m_first.reset();
        }
        const LONG number = packet.frameNumber;
        ShiftEstimate estimate;
        LONG status = drift::NotMeasured;
        bool takeAsReference = false;
        if (!m_reference || m_reference->pixels.width != image.width || m_reference->pixels.height != image.height) {
            takeAsReference = !m_reference ? (referenceFrame == -1 || referenceFrame == number) : true;
            if (takeAsReference) {
                m_offsetX = m_offsetY = 0;
                estimate.found = true;
                estimate.quality = 1;   // the reference matches itself
                status = drift::ReferenceTaken;
            }
        } else {
            // The correlation image is written straight into the frame passed on at output 2 (every
            // pixel of it), and made only while something is linked there.
            ATL::CComPtr<Pixelbank::IRawImage2> raw;
            float* correlation = nullptr;
            if (!CorrelationLinked() || FAILED(NewRealImageToFill(image.width, image.height, &raw, &correlation)))
                correlation = nullptr;
            estimate = MeasureShift(*m_reference, image.data, image.width, image.height, settings, correlation, m_tracker.Expect());
            // The series is the next frame's evidence: a decided shift and its frame (see
            // ShiftTracker); an ambiguous frame ends the tracking until a new reference is taken.
            m_tracker.Record(estimate);
            const auto isDecided = [](const ShiftEstimate& e) { return e.choice == ShiftChoice::Specimen || e.choice == ShiftChoice::Nearest; };
            bool decided = isDecided(estimate);
            if (estimate.found) {
                estimate.x += m_offsetX;
                estimate.y += m_offsetY;
            }
            // Against a later reference each step's shift is added to the offset, and a camera's fixed
            // pattern pulls each step towards zero by a little the step's own check lets pass: the
            // pulls would add up. So the frame is measured against the first reference too (with the
            // series against it as its evidence), and its shift is that one, decided there or not at all.
            if (m_first && m_first.get() != m_reference.get()) {
                ShiftEstimate first = MeasureShift(*m_first, image.data, image.width, image.height, settings, nullptr, m_firstTracker.Expect());
                m_firstTracker.Record(first);
                const bool firstDecided = first.found && isDecided(first);
                if (firstDecided || estimate.found) {
                    estimate.found = true;
                    estimate.x = firstDecided ? first.x : estimate.x;
                    estimate.y = firstDecided ? first.y : estimate.y;
                    estimate.quality = firstDecided ? first.quality : 0;
                    estimate.choice = firstDecided ? first.choice : ShiftChoice::Ambiguous;
                }
                decided = firstDecided;
            }
            if (estimate.found) {
                status = drift::Measured;
                ++m_sinceReference;
                // A new reference only from a decided frame: its shift becomes the offset of every later
                // one, once the frame is prepared as the reference.
                if (decided && interval > 0 && m_sinceReference >= interval) {
                    takeAsReference = true;   // later shifts stay relative to the first reference
                }
            }
            if (correlation)
                m_lastCorrelation = PacketWith(packet, raw);
        }
        std::unique_ptr<ShiftReference> prepared;
        if (takeAsReference) {
            if (status == drift::ReferenceTaken) {
                prepared = drift::PreparedReference(image.data, image.width, image.height, settings);
            } else {
                // A measured frame whose turn it is: where it cannot be prepared (out of memory) the
                // reference and its offset stay, the frame passes on as measured, and the next decided
                // frame takes the turn.
                try {
                    prepared = drift::PreparedReference(image.data, image.width, image.height, settings);
                    m_offsetX = estimate.x;
                    m_offsetY = estimate.y;
                } catch (const std::exception&) {
                    takeAsReference = false;
                }
            }
        }
        if (takeAsReference) {
            const bool first = status == drift::ReferenceTaken;
            const ShiftReference* previous = m_reference.get();
            m_reference = std::move(prepared);
            const bool wasFirst = m_first && m_first.get() == previous;
            if (first || !m_first) {
                m_first = m_reference;
                m_firstTracker.Restart();
            } else if (wasFirst) {
                m_firstTracker = m_tracker;   // the series against the first reference so far
            }
            m_tracker.Restart();
            m_sinceReference = 0;
        }
        if (estimate.found) {
            std::lock_guard lock(m_mutex);
            m_shifts[number] = {static_cast<float>(estimate.x), static_cast<float>(estimate.y), static_cast<float>(estimate.quality)};
            while (m_shifts.size() > kKeptShifts)
                m_shifts.erase(m_shifts.begin());
        }
        EmitTo(0, packet);
        if (status == drift::ReferenceTaken || takeAsReference)
            EmitTo(1, packet);
        if (status == drift::Measured && m_lastCorrelation.frame) {
            EmitTo(2, m_lastCorrelation);
            m_lastCorrelation = {};
        }
        const auto result = drift::NewResult(static_cast<float>(estimate.x), static_cast<float>(estimate.y), static_cast<float>(estimate.quality));
        FireEvent(m_events, 0, {ATL::CComVariant(number), ATL::CComVariant(status), ATL::CComVariant(static_cast<IDispatch*>(result.p))});
    }

    ATL::CComPtr<Qyr::CComObjectEx<PipelinePins>> m_outputs;
    std::mutex m_mutex;   // settings and kept shifts
    CorrelationSettings m_settings;
    LONG m_interval = 0;
    LONG m_referenceFrame = -1;
    bool m_resetRequested = false;
    std::map<LONG, Kept> m_shifts;
    // On the filter's thread only:
    std::shared_ptr<ShiftReference> m_reference;   // the reference frame prepared for correlation; none yet
    std::shared_ptr<ShiftReference> m_first;       // the first reference of an interval's series (m_reference until it changes)
    ShiftTracker m_firstTracker;                   // the series measured against the first reference
    double m_offsetX = 0, m_offsetY = 0;
    ShiftTracker m_tracker;   // the series measured against the reference
    LONG m_sinceReference = 0;
    Packet m_lastCorrelation;
};

// ---- frame integration --------------------------------------------------------------------------

namespace integration {

// The running sum as floats.
QYR_NUMERIC_CLONES void Sums(const double* total, size_t count, float* out)
{
    for (size_t i = 0; i < count; ++i)
        out[i] = static_cast<float>(total[i]);
}

// The mean of every pixel (its sum over the frames that covered it), 0 where none did; four at
// a time, where the division by 1 for a weight of 0 is thrown away (it keeps the lanes free of
// branches).
QYR_NUMERIC_CLONES void Means(const double* total, const std::int32_t* weight, size_t count, float* out)
{
    using Doubles = double __attribute__((vector_size(32)));
    using Counts = std::int32_t __attribute__((vector_size(16)));
    using Floats = float __attribute__((vector_size(16)));
    const Doubles one = {1, 1, 1, 1}, zero = {0, 0, 0, 0};
    size_t i = 0;
    for (; i + 4 <= count; i += 4) {
        Doubles t;
        Counts c;
        std::memcpy(&t, total + i, sizeof t);
        std::memcpy(&c, weight + i, sizeof c);
        const Doubles w = __builtin_convertvector(c, Doubles);
        const auto covered = w > zero;
        const Doubles mean = t / (covered ? w : one);
        const Floats f = __builtin_convertvector(covered ? mean : zero, Floats);
        std::memcpy(out + i, &f, sizeof f);
    }
    for (; i < count; ++i)
        out[i] = static_cast<float>(weight[i] > 0 ? total[i] / weight[i] : 0.0);
}

} // namespace integration

class FrameIntegrationFilter : public NumericFilter<Strainex::IFrameIntegrationFilter> {
public:
    QYR_NUMERIC_FILTER_MAP(FrameIntegrationFilter, Strainex::IFrameIntegrationFilter)

    HRESULT put_Switch(LONG sum) override
    {
        if (sum != 0 && sum != 1)
            return PipelineError(E_INVALIDARG, L"The switch is 0 (pass the mean on) or 1 (pass the sum on).");
        m_sum = sum == 1;
        return S_OK;
    }
    HRESULT AttachShiftMeasure(IUnknown* filter) override
    {
        if (!filter)
            return PipelineError(E_POINTER, L"null shift-measure filter");
        ATL::CComQIPtr<Strainex::IShiftMeasureFilter> measure(filter);
        if (!measure)
            return PipelineError(E_NOINTERFACE, L"The object is not a shift-measure filter.");
        std::lock_guard lock(m_mutex);
        m_measure = measure;
        return S_OK;
    }
    HRESULT DetachShiftMeasure() override
    {
        std::lock_guard lock(m_mutex);
        m_measure.Release();
        return S_OK;
    }
    HRESULT put_FrameCount(LONG frames) override
    {
        if (frames < 0)
            return PipelineError(E_INVALIDARG, L"The frame count is 0 (no limit) or a number of frames.");
        m_frameCount = frames;
        return S_OK;
    }
    HRESULT put_Parameter(double fraction) override
    {
        if (!(fraction > 0 && fraction <= 1))
            return PipelineError(E_INVALIDARG, L"The parameter is the largest shift taken, a fraction of the frame above 0 and at most 1.");
        m_parameter = fraction;
        return S_OK;
    }
    HRESULT get_IntegratedFrames(LONG* frames) override
    {
        return ReadProperty(frames, m_count);
    }
    HRESULT Reset() override
    {
        m_resetRequested = true;
        return S_OK;
    }

protected:
    void Compute(const Packet& packet) override
    {
        // The frame's rows are read (converted to floats) where they are added.
        int frameWidth = 0, frameHeight = 0;
        RealRowOf frameRows;
        if (FAILED(RealRowsOf(ImageOf(packet), frameWidth, frameHeight, frameRows)))
            return;
        const LONG limit = m_frameCount;
        if (m_resetRequested.exchange(false) || frameWidth != m_width || frameHeight != m_height ||
            (limit > 0 && m_count >= limit))
            Restart(frameWidth, frameHeight);
        ATL::CComPtr<Strainex::IShiftMeasureFilter> measure;
        {
            std::lock_guard lock(m_mutex);
            measure = m_measure;
        }
        double dx = 0, dy = 0;
        bool add = true;
        if (measure) {
            ATL::CComPtr<Strainex::IShiftResult> result;
            float x = 0, y = 0, quality = 0;
            add = measure->GetShift(packet.frameNumber, &result) == S_OK && result && SUCCEEDED(result->get_ShiftX(&x)) &&
                  SUCCEEDED(result->get_ShiftY(&y)) && SUCCEEDED(result->get_Quality(&quality));
            // Quality 0: the measure could not decide the frame's shift; it is left out rather than
            // added at a shift that may be a lattice vector off.
            add = add && quality > 0;
            dx = x;
            dy = y;
        }
        const double p = m_parameter;
        if (add && (std::abs(dx) > p * frameWidth || std::abs(dy) > p * frameHeight))
            add = false;   // moved too far: the frame is left out
        if (!add && m_count == 0)
            return;
        // Written straight into the frame passed on, each row as soon as the frame is added to it.
        ATL::CComPtr<Pixelbank::IRawImage2> raw;
        float* out = nullptr;
        const bool fresh = SUCCEEDED(NewRealImageToFill(m_width, m_height, &raw, &out));   // every pixel is written below
        const bool sum = m_sum;
        const size_t width = static_cast<size_t>(m_width);
        const auto rows = [&](int first, int last) {
            const size_t from = first * width, count = (last - first) * width;
            if (sum)
                integration::Sums(m_total.data() + from, count, out + from);
            else
                integration::Means(m_total.data() + from, m_weight.data() + from, count, out + from);
        };
        const std::function<void(int)> rowDone = [&](int y) { rows(y, y + 1); };
        if (add) {
            // The first frame of a sum sets its rows to 0 (Restart only sizes them).
            AccumulateShifted(frameWidth, frameHeight, frameRows, dx, dy, m_total, m_weight, fresh ? &rowDone : nullptr, m_count == 0);
            m_count = m_count + 1;
        } else if (fresh) {
            ForRowBands(m_height, m_width, rows);
        }
        if (!fresh)
            return;
        Emit(PacketWith(packet, raw));
    }

private:
    void Restart(int width, int height)
    {
        m_width = width;
        m_height = height;
        // Sized only: the first frame added sets each row to 0 before it adds to it (nothing reads
        // them before: a frame not added before the first is not passed on).
        const size_t row = static_cast<size_t>(width);
        m_total.resize(row * height);
        m_weight.resize(m_total.size());
        m_count = 0;
    }

    std::mutex m_mutex;
    ATL::CComPtr<Strainex::IShiftMeasureFilter> m_measure;
    std::atomic<bool> m_sum{false};
    std::atomic<LONG> m_frameCount{0};
    std::atomic<double> m_parameter{0.5};
    std::atomic<bool> m_resetRequested{false};
    std::atomic<LONG> m_count{0};
    // On the filter's thread only:
    int m_width = 0, m_height = 0;
    WorkVector<double> m_total;
    WorkVector<std::int32_t> m_weight;   // of each pixel: the frames that covered it
};

namespace {
struct DriftFilterClasses {
    DriftFilterClasses()
    {
        RegisterPipelineClass(Strainex::CLSID_ShiftMeasureFilter, &CreatePipelineObject<ShiftMeasureFilter>);
        RegisterPipelineClass(Strainex::CLSID_FrameIntegrationFilter, &CreatePipelineObject<FrameIntegrationFilter>);
    }
} driftFilterClasses;
} // namespace

} // namespace PipelineStandIn::detail::numeric

namespace PipelineStandIn {

void FailReferencePreparations(unsigned int count)
{
    detail::numeric::drift::g_preparationsToFail = count;
}

} // namespace PipelineStandIn

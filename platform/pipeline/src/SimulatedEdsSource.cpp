// The simulated EDS source: Poisson-sampled event frames of caller-given expected spectra.
#include "pipelinesim/SimulatedEdsSource.h"

#include "strainexin/Strainexin.h"

#include <objbase.h>
#include <oleauto.h>

#include <cmath>
#include <cstring>
#include <random>
#include <stdexcept>

namespace PipelineStandIn {

// Samples whole scans into single event frames and pushes them through an output end obtained in
// the constructor. Acquire calls Sample once per scan, wraps the words in a SAFEARRAY, sets them
// on a new frame and pushes that to the sink. The constructor must have found both the output and
// its sink, since later calls use them without checking. The generator state runs on from scan to
// scan, so a given seed fixes the whole series and not just one scan.
struct SimulatedEdsSource::Impl {
    EdsSourceSettings settings;
    std::mt19937_64 random;
    ATL::CComPtr<Flumen::IPipelineSource> output;
    ATL::CComPtr<Strainexin::IFrameSink> sink;
    std::vector<std::uint16_t> lastWords;

    std::vector<std::uint16_t> Sample()
    {
        // For two pixels with draws {2, 0, 1} and {0, 1, 0} the words are 0, 0, 2, 0xFFFF, 1,
        // 0xFFFF: a channel repeats once per count and each pixel is closed by 0xFFFF.
        std::vector<std::uint16_t> words;
        for (long y = 0; y < settings.height; ++y)
            for (long x = 0; x < settings.width; ++x) {
                const std::vector<float> expected = settings.expected(x, y);
                // The cap keeps the highest channel at 0xFFFE, so a channel word can't be mistaken
                // for the end of a pixel.
                const std::size_t channels = std::min<std::size_t>(expected.size(), 0xFFFF);
                for (std::size_t channel = 0; channel < channels; ++channel) {
                    const double mean = expected[channel];
                    // The negated test also skips NaN; std::poisson_distribution requires a mean
                    // above zero.
                    if (!(mean > 0.0))
                        continue;
                    std::poisson_distribution<long> poisson(mean);
                    for (long n = poisson(random); n > 0; --n)
                        words.push_back(static_cast<std::uint16_t>(channel));
                }
                words.push_back(0xFFFF);
            }
        return words;
    }
};

SimulatedEdsSource::SimulatedEdsSource(const EdsSourceSettings& settings) : m_impl(std::make_unique<Impl>())
{
    if (settings.width < 1 || settings.height < 1)
        throw std::invalid_argument("SimulatedEdsSource: the scan needs at least one pixel");
    if (!settings.expected)
        throw std::invalid_argument("SimulatedEdsSource: no expected spectra");
    m_impl->settings = settings;
    m_impl->random.seed(settings.seed);
    HRESULT hr = CreateOutputEnd(&m_impl->output);
    ATL::CComQIPtr<Strainexin::IInternalSource> internal(m_impl->output);
    if (SUCCEEDED(hr) && internal)
        hr = internal->GetFrameSink(&m_impl->sink);
    // A failed interface query leaves hr at success, so the sink pointer has to be tested as well.
    if (FAILED(hr) || !m_impl->sink)
        throw std::runtime_error("SimulatedEdsSource: no output end");
}

SimulatedEdsSource::~SimulatedEdsSource() = default;

// The caller receives its own reference to the output and must release it.
HRESULT SimulatedEdsSource::GetOutput(Flumen::IPipelineSource** output)
{
    if (!output)
        return E_POINTER;
    return m_impl->output.CopyTo(output);
}

// Stops at the first failure; scans pushed before it stay delivered. A count of zero or less does
// nothing and returns S_OK.
HRESULT SimulatedEdsSource::Acquire(long scans)
{
    for (long scan = 0; scan < scans; ++scan) {
        std::vector<std::uint16_t> words = m_impl->Sample();
        ATL::CComPtr<Strainexin::IFrame> frame;
        HRESULT hr = ::CoCreateInstance(Strainexin::CLSID_ImageFrame, nullptr, CLSCTX_ALL, __uuidof(Strainexin::IFrame),
                                        reinterpret_cast<void**>(&frame));
        if (FAILED(hr))
            return hr;
        ATL::CComQIPtr<Strainexin::IEventFrameSetup> setup(frame);
        if (!setup)
            return E_NOINTERFACE;
        SAFEARRAY* array = ::SafeArrayCreateVector(VT_UI2, 0, static_cast<ULONG>(words.size()));
        if (!array)
            return E_OUTOFMEMORY;
        void* data = nullptr;
        // The data lock is given back before SetEvents and before the destroy, because
        // SafeArrayDestroy refuses a locked array.
        hr = ::SafeArrayAccessData(array, &data);
        if (SUCCEEDED(hr)) {
            if (!words.empty())
                std::memcpy(data, words.data(), words.size() * sizeof(std::uint16_t));
            ::SafeArrayUnaccessData(array);
            hr = setup->SetEvents(array);
        }
        ::SafeArrayDestroy(array);
        if (FAILED(hr))
            return hr;
        if (m_impl->settings.metadata) {
            ATL::CComQIPtr<Strainexin::IFrameMetadata> owner(frame);
            ATL::CComPtr<Strainexin::IMetadataHolder> holder;
            // With no metadata interface hr still holds the success of SetEvents, hence the
            // separate E_NOINTERFACE.
            if (!owner || FAILED(hr = owner->get_MetadataHolder(&holder)) ||
                FAILED(hr = holder->SetMetadata(m_impl->settings.metadata)))
                return FAILED(hr) ? hr : E_NOINTERFACE;
        }
        if (FAILED(hr = m_impl->sink->put_Mode(0)) || FAILED(hr = m_impl->sink->PushFrame(frame, 0)))
            return hr;
        // Kept only after a successful push, so LastWords matches the last scan the sink accepted.
        m_impl->lastWords = std::move(words);
    }
    return S_OK;
}

// The reference shows the live member: empty before the first successful scan, and changed by the
// next one.
const std::vector<std::uint16_t>& SimulatedEdsSource::LastWords() const
{
    return m_impl->lastWords;
}

} // namespace PipelineStandIn

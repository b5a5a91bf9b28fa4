// The simulated EELS spectrum-image source: one spectrum frame per pixel of caller-given expected
// spectra, through the simulated spectrum source's output end.
#include "pipelinesim/SimulatedEelsSource.h"

#include "pipelinesim/SimulatedSpectrumSource.h"

#include <objbase.h>

#include <cmath>
#include <mutex>
#include <random>
#include <stdexcept>

namespace PipelineStandIn {

// Sends a scan as width times height separate spectrum frames, in raster order. Acquire has Sample
// make the counts of a pixel and passes them to the inner spectrum source, together with the one
// spectrum info that the constructor built for all frames. A scan that went out completely
// replaces `last` under the mutex, and LastSpectrum reads from there.
struct SimulatedEelsSource::Impl {
    EelsSourceSettings settings;
    std::mt19937_64 random;
    SimulatedSpectrumSource source;
    ATL::CComPtr<Chromaline::ISpectrumInfo> info;
    mutable std::mutex mutex;
    std::vector<std::vector<float>> last;   // the last scan, pixel by pixel in raster order

    std::vector<float> Sample(long x, long y)
    {
        std::vector<float> counts = settings.expected(x, y);
        // Pads short spectra with zeros and cuts long ones. With 4 channels and seed 0, an
        // expected {5, -1} becomes {5, 0, 0, 0}.
        counts.resize(static_cast<std::size_t>(settings.channels), 0.0f);
        for (float& count : counts) {
            const double mean = count;
            // Catches NaN as well as zero and negative values, none of which the Poisson
            // distribution accepts as a mean.
            if (!(mean > 0.0)) {
                count = 0.0f;
                continue;
            }
            // Seed 0 switches the noise off: the expected values go out as they are, fractions
            // included.
            if (settings.seed != 0) {
                std::poisson_distribution<long long> poisson(mean);
                count = static_cast<float>(poisson(random));
            }
        }
        return counts;
    }
};

SimulatedEelsSource::SimulatedEelsSource(const EelsSourceSettings& settings) : m_impl(std::make_unique<Impl>())
{
    if (settings.width < 1 || settings.height < 1)
        throw std::invalid_argument("SimulatedEelsSource: the scan needs at least one pixel");
    if (settings.channels < 1)
        throw std::invalid_argument("SimulatedEelsSource: the spectra need at least one channel");
    // Written as a negated comparison so that a NaN dispersion is rejected too.
    if (!(settings.dispersion > 0.0) || !std::isfinite(settings.offset))
        throw std::invalid_argument("SimulatedEelsSource: the energy axis needs a positive dispersion");
    if (!settings.expected)
        throw std::invalid_argument("SimulatedEelsSource: no expected spectra");
    m_impl->settings = settings;
    m_impl->random.seed(settings.seed);
    if (FAILED(CreateEelsSpectrumInfo(settings.offset, settings.dispersion, settings.channels, settings.highTension,
                                      &m_impl->info)) ||
        !m_impl->info)
        throw std::runtime_error("SimulatedEelsSource: no spectrum info");
}

SimulatedEelsSource::~SimulatedEelsSource() = default;

HRESULT SimulatedEelsSource::GetOutput(Flumen::IPipelineSource** output)
{
    return m_impl->source.GetOutput(output);
}

HRESULT SimulatedEelsSource::Acquire(long scans)
{
    const auto& settings = m_impl->settings;
    for (long scan = 0; scan < scans; ++scan) {
        // Collected apart from `last`, so a scan that fails midway leaves the previous one
        // readable, although its first frames have already gone out.
        std::vector<std::vector<float>> sent;
        sent.reserve(static_cast<std::size_t>(settings.width * settings.height));
        for (long y = 0; y < settings.height; ++y)
            for (long x = 0; x < settings.width; ++x) {
                sent.push_back(m_impl->Sample(x, y));
                const HRESULT hr = m_impl->source.SendSpectrum(sent.back(), m_impl->info, settings.metadata);
                if (FAILED(hr))
                    return hr;
            }
        // Locked only for the swap; readers aren't held up while the scan is being sent.
        std::lock_guard lock(m_impl->mutex);
        m_impl->last = std::move(sent);
    }
    return S_OK;
}

// Returns a copy that outlasts the next scan, or an empty vector before the first complete scan
// and for a pixel outside it. In a scan 4 wide, pixel (1, 2) is entry 2 * 4 + 1 = 9.
std::vector<float> SimulatedEelsSource::LastSpectrum(long x, long y) const
{
    const auto& settings = m_impl->settings;
    std::lock_guard lock(m_impl->mutex);
    if (m_impl->last.empty() || x < 0 || y < 0 || x >= settings.width || y >= settings.height)
        return {};
    return m_impl->last[static_cast<std::size_t>(y * settings.width + x)];
}

// Counts pixels and not scans: a full 4 by 3 scan adds 12.
long SimulatedEelsSource::SentFrames() const
{
    return m_impl->source.SentFrames();
}

} // namespace PipelineStandIn

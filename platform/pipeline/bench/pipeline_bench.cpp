// Transport cost of the pipeline: 4096 × 4096 16-bit frames through a chain of five metadata
// injection filters without properties (pass-through), against a chain of five threads joined by
// bounded queues that pass frame pointers, and against one memcpy of a frame; and frames appended
// by the image store filter to a memory image container, against the same memcpy.
#include "conduvia/Conduvia.h"
#include "filters/ImageData.h"
#include "strainex/Strainex.h"

#include <atlbase.h>
#include <objbase.h>

#include <benchmark/benchmark.h>

#include <condition_variable>
#include <cstring>
#include <deque>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

namespace PipelineBench {

// Measures what it costs to move large frames through filters rather than to compute on them. One
// benchmark sends an image through linked filters, one pushes a shared pointer through plain
// threads and queues, one sends images into a store, and one copies a frame's bytes as the
// yardstick. The sending benchmarks reuse a single frame made before the loop, so its allocation
// is not timed. They drain their chain after the loop, before anything is torn down.
constexpr LONG Side = 4096;
// The cast comes first so that the product is formed in size_t: 4096 * 4096 * 2 = 33,554,432
// bytes.
constexpr size_t FrameBytes = size_t(Side) * Side * 2;
// Used by both chains, so they always have the same number of stages.
constexpr int Stages = 5;

struct Mta {
    Mta() { CoInitializeEx(nullptr, COINIT_MULTITHREADED); }
    ~Mta() { CoUninitialize(); }
};

void FiveFilterChain(benchmark::State& state)
{
    Mta mta;
    ATL::CComPtr<Conduvia::IInputFilter> input;
    CoCreateInstance(Conduvia::CLSID_InputFilter, nullptr, CLSCTX_ALL, __uuidof(Conduvia::IInputFilter), reinterpret_cast<void**>(&input));
    std::vector<ATL::CComPtr<Conduvia::IMetadataInjectionFilter>> chain(Stages);
    ATL::CComPtr<Flumen::IPipelineSource> upstream;
    input->get_Output(&upstream);
    for (auto& filter : chain) {
        CoCreateInstance(Conduvia::CLSID_MetadataInjectionFilter, nullptr, CLSCTX_ALL,
                         __uuidof(Conduvia::IMetadataInjectionFilter), reinterpret_cast<void**>(&filter));
        ATL::CComPtr<Flumen::IPipelineInput> in;
        filter->get_Input(&in);
        in->Connect(upstream);
        // The pointer must be empty before its address is passed to get_Output again; otherwise
        // the previous reference would be overwritten without being released.
        upstream.Release();
        filter->get_Output(&upstream);
    }
    ATL::CComPtr<Pixelbank::IRawImage2> image;
    PixelbankStandIn::CreatePackedImage(Side, Side, 16, 0, &image);
    for (auto _ : state)
        input->SendImage(image);
    // Flushed from the input end on, so each filter has received what the one before it held by
    // the time its own turn comes.
    for (auto& filter : chain)
        filter->Flush();
    state.SetItemsProcessed(state.iterations());
}

// The baseline: five threads, each with a queue of 8, passing shared frame pointers on.
struct PlainFrame {
    std::vector<uint16_t> pixels;
};

// A first-in, first-out queue that holds at most 8 entries: Push blocks while it is full and Pop
// while it is empty. A null pointer is an ordinary entry here; the chain uses it as its end mark.
class PlainQueue {
public:
    void Push(std::shared_ptr<PlainFrame> frame)
    {
        std::unique_lock lock(m_mutex);
        m_changed.wait(lock, [&] { return m_items.size() < 8; });
        m_items.push_back(std::move(frame));
        // Waiting producers and consumers share one condition variable, so all are woken and each
        // checks its own condition again.
        m_changed.notify_all();
    }
    std::shared_ptr<PlainFrame> Pop()
    {
        std::unique_lock lock(m_mutex);
        m_changed.wait(lock, [&] { return !m_items.empty(); });
        auto frame = std::move(m_items.front());
        m_items.pop_front();
        m_changed.notify_all();
        return frame;
    }

private:
    std::mutex m_mutex;
    std::condition_variable m_changed;
    std::deque<std::shared_ptr<PlainFrame>> m_items;
};

void PlainThreadChain(benchmark::State& state)
{
    // Six queues for five threads: thread s takes from queue s and puts into queue s + 1. The
    // number is fixed here because the threads hold references to the queues, and a mutex cannot
    // be moved.
    std::vector<PlainQueue> queues(Stages + 1);
    std::vector<std::thread> threads;
    // The lambda takes s by value, since the loop changes it while the threads already run.
    for (int s = 0; s < Stages; ++s)
        threads.emplace_back([&, s] {
            for (;;) {
                auto frame = queues[s].Pop();
                // Pushed before the null test, so the end mark reaches the next stage before this
                // thread ends. Otherwise that stage would wait forever and the joins below would
                // hang.
                queues[s + 1].Push(frame);
                if (!frame)
                    return;
            }
        });
    auto frame = std::make_shared<PlainFrame>();
    frame->pixels.resize(FrameBytes / 2);
    // Empties the last queue; without it that queue would stop at 8 entries and the blocking would
    // work its way back to the timed loop.
    std::thread sinkThread([&] {
        while (queues[Stages].Pop()) {
        }
    });
    for (auto _ : state)
        queues[0].Push(frame);
    // Queued behind all frames, so each thread passes on every frame before it sees the mark.
    queues[0].Push(nullptr);
    for (auto& t : threads)
        t.join();
    sinkThread.join();
    state.SetItemsProcessed(state.iterations());
}

void MemcpyOfAFrame(benchmark::State& state)
{
    // Both buffers are written when constructed, so first-touch page faults fall outside the loop.
    std::vector<uint8_t> from(FrameBytes, 1), to(FrameBytes);
    for (auto _ : state) {
        std::memcpy(to.data(), from.data(), FrameBytes);
        benchmark::DoNotOptimize(to.data());
        // Makes the compiler treat the copied bytes as observed, so it cannot drop the memcpy.
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(state.iterations());
}

// Frames sent through the input filter into the image store, which appends each to a container.
void StoreAppends(benchmark::State& state)
{
    Mta mta;
    ATL::CComPtr<Conduvia::IInputFilter> input;
    CoCreateInstance(Conduvia::CLSID_InputFilter, nullptr, CLSCTX_ALL, __uuidof(Conduvia::IInputFilter), reinterpret_cast<void**>(&input));
    ATL::CComPtr<Strainex::IImageStoreFilter> store;
    CoCreateInstance(Strainex::CLSID_ImageStoreFilter, nullptr, CLSCTX_ALL, __uuidof(Strainex::IImageStoreFilter),
                     reinterpret_cast<void**>(&store));
    Qyr::Oskel::Filters::MemoryImageData container;
    store->SetImageDataStore(&container);
    ATL::CComPtr<Flumen::IPipelineSource> output;
    input->get_Output(&output);
    ATL::CComPtr<Flumen::IPipelineInput> in;
    store->get_Input(&in);
    in->Connect(output);
    ATL::CComPtr<Pixelbank::IRawImage2> image;
    PixelbankStandIn::CreatePackedImage(Side, Side, 16, 0, &image);
    for (auto _ : state)
        input->SendImage(image);
    // Frames may still be on their way when the loop ends; the count below is meaningful only
    // after this.
    store->Flush();
    // One frame is expected per pass, even though the same image is sent each time. A mismatch
    // marks the run as failed.
    if (container.GetFrameCount() != state.iterations())
        state.SkipWithError("frames were lost");
    state.SetItemsProcessed(state.iterations());
}

// Wall time sets the rates and the minimum run time, because much of the work runs on threads
// other than the one in the loop.
BENCHMARK(StoreAppends)->UseRealTime()->MinTime(1.0);
BENCHMARK(FiveFilterChain)->UseRealTime()->MinTime(1.0);
BENCHMARK(PlainThreadChain)->UseRealTime()->MinTime(1.0);
BENCHMARK(MemcpyOfAFrame)->UseRealTime()->MinTime(1.0);

} // namespace PipelineBench

BENCHMARK_MAIN();

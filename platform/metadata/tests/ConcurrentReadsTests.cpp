// Threads that only read one metadata object at the same time (filters on one frame) see one
// object: the lists made on first read are made once.
#include "MetadataLib/MetadataCopy.h"

#include <atlbase.h>
#include <objbase.h>

#include <gtest/gtest.h>

#include <atomic>
#include <functional>
#include <thread>
#include <vector>

namespace ConcurrentReadsTests {

struct Mta {
    Mta() { CoInitializeEx(nullptr, COINIT_MULTITHREADED); }
    ~Mta() { CoUninitialize(); }
};

// Each thread reads one list of a fresh object at once; every thread must be handed the same list.
void EveryReaderGetsTheSameList(const std::function<IUnknown*(MetadataLib::IMetadata*)>& read)
{
    constexpr int threads = 8;
    constexpr int rounds = 300;
    for (int round = 0; round < rounds; ++round) {
        ATL::CComPtr<MetadataLib::IMetadata> metadata;
        ASSERT_EQ(CoCreateInstance(MetadataLib::CLSID_Metadata, nullptr, CLSCTX_ALL, __uuidof(MetadataLib::IMetadata),
                                   reinterpret_cast<void**>(&metadata)),
                  S_OK);
        std::atomic<int> waiting{threads};
        std::vector<IUnknown*> seen(threads, nullptr);
        std::vector<std::thread> readers;
        for (int t = 0; t < threads; ++t) {
            readers.emplace_back([&, t] {
                Mta mta;
                waiting.fetch_sub(1);
                while (waiting.load() > 0) {
                }
                seen[t] = read(metadata);
            });
        }
        for (auto& reader : readers)
            reader.join();
        for (int t = 0; t < threads; ++t) {
            ASSERT_NE(seen[t], nullptr) << "round " << round << ", thread " << t;
            ASSERT_EQ(seen[t], seen[0]) << "round " << round << ": thread " << t << " was handed another list";
        }
        for (IUnknown* list : seen)
            list->Release();
    }
}

TEST(ConcurrentReads, ThreadsReadingAFreshObjectAreHandedOneApertureList)
{
    Mta mta;
    // A list's identity is its IUnknown; each reader keeps that reference until the round ends.
    EveryReaderGetsTheSameList([](MetadataLib::IMetadata* metadata) -> IUnknown* {
        ATL::CComPtr<MetadataLib::IOptics> optics;
        if (FAILED(metadata->get_Optics(&optics)) || !optics)
            return nullptr;
        ATL::CComPtr<MetadataLib::IApertures> apertures;
        if (FAILED(optics->get_Apertures(&apertures)) || !apertures)
            return nullptr;
        IUnknown* unknown = nullptr;
        if (FAILED(apertures->QueryInterface(IID_IUnknown, reinterpret_cast<void**>(&unknown))))
            return nullptr;
        return unknown;
    });
}

} // namespace ConcurrentReadsTests

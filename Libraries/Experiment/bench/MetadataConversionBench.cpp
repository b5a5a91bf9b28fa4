// FromComMetadata and ToComMetadata of a full record (every field set, four detectors, 32 custom
// properties), each against memcpy of one 2048 x 2048 16-bit frame measured in the same run: the
// data-access node converts the metadata of every image event, so this cost is paid per frame.
#include "MetadataCom/Conversion.h"
#include "MetadataCom/MetadataConversion.h"
#include "MetadataTesting.h"

#include <objbase.h>

#include <benchmark/benchmark.h>

#include <cstring>
#include <vector>

namespace {

using namespace Qyr::MetadataLib;
namespace Conversion = Qyr::MetadataLib::Com::Conversion;

Metadata BenchRecord()
{
    Metadata record = MetadataTesting::FullRecord();
    auto extra = std::make_unique<ScanningDetector>();
    extra->DetectorName = "DF4-A";
    extra->Gain = 2.0;
    record.Detectors.push_back(std::move(extra));
    for (int i = 0; record.CustomProperties.size() < 32; ++i)
        record.CustomProperties[L"Lumivo.Bench.Key" + std::to_wstring(i)] = double(i);
    return record;
}

struct ComScope {
    ComScope() { CoInitializeEx(nullptr, COINIT_MULTITHREADED); }
    ~ComScope() { CoUninitialize(); }
};

void FrameMemcpy(benchmark::State& state)
{
    std::vector<std::uint16_t> source(2048 * 2048, 7), target(2048 * 2048);
    for (auto _ : state) {
        std::memcpy(target.data(), source.data(), source.size() * sizeof(std::uint16_t));
        benchmark::DoNotOptimize(target.data());
        benchmark::ClobberMemory();
    }
}
BENCHMARK(FrameMemcpy);

void ToComMetadataFull(benchmark::State& state)
{
    ComScope com;
    const Metadata record = BenchRecord();
    for (auto _ : state) {
        auto object = Conversion::CreateComObject<::MetadataLib::IMetadata>(::MetadataLib::CLSID_Metadata);
        Conversion::ToComMetadata(record, object);
        benchmark::DoNotOptimize(object.p);
    }
}
BENCHMARK(ToComMetadataFull);

void FromComMetadataFull(benchmark::State& state)
{
    ComScope com;
    auto object = Conversion::CreateComObject<::MetadataLib::IMetadata>(::MetadataLib::CLSID_Metadata);
    Conversion::ToComMetadata(BenchRecord(), object);
    for (auto _ : state) {
        Metadata back = Conversion::FromComMetadata(object);
        benchmark::DoNotOptimize(back.Detectors.data());
    }
}
BENCHMARK(FromComMetadataFull);

} // namespace

BENCHMARK_MAIN();

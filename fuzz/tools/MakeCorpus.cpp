// Writes the seed corpora of the fuzz targets that the system itself writes: spectrum headers
// through both archives, serialized spectrum cubes, ccube and scube streams, zero-run codes, exported TIFF files, metadata documents, JSON-RPC
// messages and registry value files. Hand-made edge inputs sit beside them in fuzz/corpus/.
// Usage: fuzz_make_corpus <fuzz/corpus folder>

#include "RegistryInput.h"

#include "chromaline/SpectrumCubeStore.h"

#include "ImageIO/TiffExporter.h"
#include "Metadata/Metadata.h"
#include "MetadataSerializer/MetadataSerializer.h"
#include "TestSupport.h"
#include "server/jsonrpc/Dispatcher.h"
#include "server/jsonrpc/Json.h"
#include "thread/ThreadPool.h"
#include "spectrum/CompressedSpectrumImage.h"
#include "spectrum/SparseSpectrumImage.h"
#include "spectrum/SpectrumSerialization.h"
#include "spectrum/ZeroRunCodec.h"

#include <boost/archive/binary_oarchive.hpp>

#include <cstring>
#include <iostream>
#include <sstream>
#include <vector>

namespace MakeCorpus {

namespace fs = std::filesystem;
using namespace Qyr::Imaging::Spectrum;

// Set once by main before the first seed is written; Put builds every seed's path from it.
fs::path g_root;

// The target name is the folder under the root, so it has to match the name of the fuzz target
// that is to read the seed. The bytes travel in a std::string with their size, so zero bytes
// inside a seed are kept. An existing folder is no error for create_directories.
void Put(const std::string& target, const std::string& name, const std::string& bytes)
{
    const fs::path folder = g_root / target;
    fs::create_directories(folder);
    FuzzSupport::WriteInput(folder / name, reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size());
}

// Opened in binary mode so that the bytes come back unchanged. A file that is empty or does not
// open gives an empty string, not an exception.
std::string ReadWhole(const fs::path& file)
{
    std::ifstream in(file, std::ios::binary);
    std::ostringstream out;
    out << in.rdbuf();
    return out.str();
}

// The pairs hold the seed's name suffix and its header; both SpectrumArchives and SpectrumCubes
// run over them. The edx and eels headers start as copies of the plain one, so a change to the
// plain bin count, dispersion or stop energy reaches all three.
std::vector<std::pair<std::string, SpectrumHeader>> Headers()
{
    SpectrumHeader plain;
    plain.size = {1, 1};
    plain.bin_count = 2048;
    plain.info.dispersion = 10;
    // Kept in step with the two fields above: 2048 bins of 10 each end at 20480.
    plain.info.stop_energy = 20480;
    plain.dimensionality = 0;

    SpectrumHeader edx = plain;
    edx.size = {64, 48};
    edx.encoding = UInt16;
    edx.dimensionality = 2;
    edx.info.acquisition.high_tension = 200000;
    // The reference matters: the fields set through it land in the header itself, where a copy
    // would lose them.
    auto& e = edx.info.acquisition.edx.Engage();
    e.detectors.resize(4);
    for (std::size_t i = 0; i < e.detectors.size(); ++i) {
        // Four detectors a quarter turn apart: 45, 135, 225 and 315.
        e.detectors[i].azimuth = 45.0 + 90.0 * double(i);
        e.detectors[i].elevation = 18;
        e.detectors[i].solid_angle = 0.2;
    }
    e.live_time = 1.5;
    e.input_counts = 123456;

    SpectrumHeader eels = plain;
    eels.encoding = Float32;
    eels.dimensionality = 1;
    eels.size = {128, 1};
    eels.info.offset = -50;
    auto& l = eels.info.acquisition.eels.Engage();
    l.collection_angle = 0.012;
    l.integration_time = 0.05;
    l.detector_type = Parallel;
    return {{"plain", plain}, {"edx", edx}, {"eels", eels}};
}

void SpectrumArchives()
{
    for (const auto& [name, header] : Headers()) {
        std::ostringstream portable(std::ios::binary);
        WriteSpectrumHeader(portable, header);
        Put("spectrum_portable_archive", "written-" + name, portable.str());

        std::ostringstream native(std::ios::binary);
        {
            // The archive has a block of its own because a boost archive may finish its output
            // only in its destructor; native.str() must come after that.
            boost::archive::binary_oarchive archive(native, boost::archive::no_codecvt);
            archive << header;
        }
        Put("spectrum_native_archive", "written-" + name, native.str());
    }
}

// Spectrum cubes as the spectral library serializes them for the experiment's storage.
void SpectrumCubes()
{
    const auto headers = Headers();
    for (const auto& [name, header] : headers) {
        Chromaline::SpectrumCubeStore store(header.encoding, header.bin_count, header.size, header.info);
        // A few events in the first pixels, none elsewhere (empty blocks).
        const std::uint16_t x[] = {0, 0, 0, 1};
        // x, y and bin are parallel arrays: index i of the three is one event. Bin 3 of the first
        // pixel appears twice, so one channel gets two events.
        const std::uint16_t y[] = {0, 0, 0, 0};
        const std::uint16_t bin[] = {3, 3, 100, 7};
        // The fourth event lies at x = 1, which only exists when the cube is wider than one pixel.
        // The plain header is 1 by 1 and takes the first three; the 64 and 128 wide ones take all
        // four.
        const std::size_t events = header.size.width > 1 ? 4 : 3;
        store.AddEvents(x, y, bin, events, 1, +1);
        std::ostringstream out(std::ios::binary);
        store.Write(out);
        Put("spectrum_cube_stream", "written-" + name, out.str());
    }
    // A size of 0 by 0 leaves no pixel at all, unlike the cube without bins below, which still has
    // two.
    Chromaline::SpectrumCubeStore empty(UInt8, 0, {0, 0}, {});
    std::ostringstream out(std::ios::binary);
    empty.Write(out);
    Put("spectrum_cube_stream", "written-empty", out.str());
    // Pixels of no bins: every pixel is an empty block.
    Chromaline::SpectrumCubeStore noBins(UInt16, 0, {2, 1}, {});
    std::ostringstream noBinsOut(std::ios::binary);
    noBins.Write(noBinsOut);
    Put("spectrum_cube_stream", "written-no-bins", noBinsOut.str());
}

// The "ccube" and "scube" streams of the spectrum library's own images, of every encoding, with
// counts in the first and last pixel and a zero run longer than one group.
void CompressedCubes()
{
    // Parallel to the names below: index i picks both, and the loop's bound of 5 has to follow if
    // an encoding is added.
    const int encodings[] = {UInt8, UInt16, UInt32, Float32, Float64};
    const char* names[] = {"uint8", "uint16", "uint32", "float32", "float64"};
    for (int i = 0; i < 5; ++i) {
        // For 300 by 3 pixels of 6 bins the highest indices are 299, 2 and 5, so the repeated
        // event sits in the last bin of the last pixel and counts twice there. The one at 150, 1
        // breaks up the empty stretch between the ends.
        const std::vector<Event> events{{0, 0, 0}, {299, 2, 5}, {299, 2, 5}, {150, 1, 3}};
        // Declared before the image that is given it, so it is destroyed after the image.
        Qyr::Imaging::Thread::SingleThreadedPool pool;
        spectrum_info info;
        info.dispersion = 10;
        CompressedSpectrumImage compressed(pool, encodings[i], 6, {300, 3}, info, nullptr);
        compressed.AddEvents(events.data(), events.size());
        std::ostringstream c(std::ios::binary);
        compressed.WriteToStream(c);
        Put("compressed_cube_stream", std::string("written-") + names[i], c.str());
        auto sparse = CreateSparseSpectrumImage(encodings[i], 6, {300, 3}, info, nullptr);
        sparse->AddEvents(events.data(), events.size());
        std::ostringstream s(std::ios::binary);
        sparse->WriteToStream(s);
        Put("sparse_cube_stream", std::string("written-") + names[i], s.str());
    }
    Qyr::Imaging::Thread::SingleThreadedPool pool;
    // No events are added: two pixels of 1024 bins, all zero.
    CompressedSpectrumImage empty(pool, UInt16, 1024, {2, 1}, {}, nullptr);
    std::ostringstream e(std::ios::binary);
    empty.WriteToStream(e);
    Put("compressed_cube_stream", "written-empty", e.str());
    auto noBins = CreateSparseSpectrumImage(UInt8, 0, {2, 2}, {}, nullptr);
    std::ostringstream n(std::ios::binary);
    noBins->WriteToStream(n);
    Put("sparse_cube_stream", "written-no-bins", n.str());
}

// Writes the layout the zero-run target takes apart: type code, count as low byte then high byte,
// then the code. 600 values give the bytes 0x58 and 0x02, which the target joins to 0x0258 = 600.
// The target keeps only 12 bits of the count, so a list must not exceed 4095 values, and typeCode
// must be the case of its switch that decodes T.
template <class T>
void ZeroRuns(std::uint8_t typeCode, const std::string& name, const std::vector<T>& values)
{
    std::string bytes;
    bytes += char(typeCode);
    bytes += char(values.size() & 0xFF);
    bytes += char(values.size() >> 8);
    // Twice the values' own bytes, the allowance the target makes when it encodes again; the extra
    // byte keeps the buffer from being empty for an empty list. Only the n bytes the encoder
    // reports go into the seed.
    std::vector<unsigned char> code(2 * values.size() * sizeof(T) + 1);
    const std::size_t n = ZreCompress<T>(values.data(), 1, values.size(), code.data());
    bytes.append(reinterpret_cast<const char*>(code.data()), n);
    Put("zero_run_decoder", "written-" + name, bytes);
}

void ZeroRunCodes()
{
    // The two values split the zeros into runs of 3, 296 and 299.
    std::vector<std::uint16_t> sparse(600, 0);
    sparse[3] = 7;
    sparse[300] = 65535;
    ZeroRuns<std::uint8_t>(0, "uint8", {0, 0, 1, 2, 0, 255, 0, 0, 0});
    ZeroRuns<std::uint16_t>(1, "uint16-long-run", sparse);
    ZeroRuns<std::uint32_t>(2, "uint32", {5, 0, 0, 0, 70000, 0});
    // -0.0f equals zero but has its sign bit set, so this list holds a zero whose bytes are not
    // all zero.
    ZeroRuns<float>(3, "float", {0.0f, -0.0f, 1.5f, 0.0f, 3.25f});
    ZeroRuns<double>(4, "double", {1e300, 0.0, 0.0, -2.5, 0.0});
}

// Every row is exported to the same scratch file, so its bytes must be read back and stored before
// the next row is exported.
void TiffFiles()
{
    using Qyr::Oskel::ImageIO::TiffExporter;
    namespace PixelType = Qyr::Imaging::PixelType;
    const fs::path file = FuzzSupport::ScratchFolder() / "export.tif";
    const Qyr::MetadataLib::Metadata full = MetadataTesting::FullRecord();
    // bytesPerPixel has to agree with type, because the pixel buffer is sized from it. A
    // lineLength of 0 stands for rows without padding, and metadata is a borrowed pointer, null
    // for an export without a record.
    struct Row {
        const char* name;
        PixelType::type type;
        int bytesPerPixel;
        int width, height, lineLength;
        const Qyr::MetadataLib::Metadata* metadata;
    };
    const Row rows[] = {
        {"uint8-metadata", PixelType::UInt8, 1, 4, 3, 0, &full},
        {"uint16", PixelType::UInt16, 2, 5, 2, 0, nullptr},
        {"float-padded", PixelType::Float32, 4, 3, 3, 16, nullptr},
        {"rgb", PixelType::RGB24, 3, 2, 2, 0, nullptr},
        {"int16-strips", PixelType::Int16, 2, 2, 64, 0, nullptr},
    };
    for (const Row& row : rows) {
        // Used only to size the buffer; Export gets the row's own lineLength, 0 included. The
        // padded float row has 3 * 4 = 12 bytes of pixels in a line of 16, so its buffer is 16 * 3
        // = 48 bytes.
        const int line = row.lineLength ? row.lineLength : row.width * row.bytesPerPixel;
        std::vector<std::uint8_t> pixels(std::size_t(line) * row.height);
        // 37 is odd, so the pattern runs through all 256 byte values before it repeats; index 7
        // gives 259, stored as 3.
        for (std::size_t i = 0; i < pixels.size(); ++i)
            pixels[i] = static_cast<std::uint8_t>(i * 37);
        TiffExporter().Export(file.wstring(), row.type, pixels.data(), {row.width, row.height}, row.lineLength,
                              row.metadata);
        Put("tiff_reader", std::string("written-") + row.name, ReadWhole(file));
    }
}

void MetadataDocuments()
{
    using namespace Qyr::Oskel::MetadataSerializer;
    Qyr::MetadataLib::Metadata full = MetadataTesting::FullRecord();
    Qyr::MetadataLib::Metadata empty;
    // The form passed here must be the one the folder's target reads with: Xml for metadata_xml,
    // Json for metadata_json.
    Put("metadata_xml", "written-full", Record(full).SerializeToString(Xml));
    Put("metadata_xml", "written-empty", Record(empty).SerializeToString(Xml));
    Put("metadata_json", "written-full", Record(full).SerializeToString(Json));
    Put("metadata_json", "written-empty", Record(empty).SerializeToString(Json));
}

void JsonRpcMessages()
{
    using jsonrpc::Value;
    jsonrpc::JsonFormatHandler handler;
    jsonrpc::Client client(handler);
    Put("jsonrpc_message", "written-request", client.EncodeCall("on_info", std::string("tuning started"))->Text());
    std::tm when{};
    // std::tm counts months from 0, so 11 is December, and years from 1900; the day counts from 1.
    // The braces above zero the time of day.
    when.tm_year = 126;
    when.tm_mon = 11;
    when.tm_mday = 17;
    jsonrpc::ValueList list{Value(std::int32_t(1)), Value(2.5), Value(true), Value(when), Value(std::string("\x01\x02", 2), true)};
    Put("jsonrpc_message", "written-request-list", client.EncodeCall("array", Value(list))->Text());
    // 1 << 40 does not fit in 32 bits, so the number needs the 64-bit type.
    Put("jsonrpc_message", "written-request-int64", client.EncodeCall("int64", std::int64_t(1) << 40)->Text());
    // Each response gets a new writer, so no text of an earlier one can end up in its seed.
    auto write = [&](const jsonrpc::Response& response, const char* name) {
        auto writer = handler.MakeWriter();
        response.WriteTo(*writer);
        Put("jsonrpc_message", name, writer->TakeData()->Text());
    };
    jsonrpc::MemberMap members{{"gain", Value(1.25)}, {"name", Value("spectrometer")}};
    write(jsonrpc::Response(Value(members), Value(std::int32_t(7))), "written-result-object");
    // -32601 is JSON-RPC's reserved code for an unknown method.
    write(jsonrpc::Response(-32601, "Method not found", Value(std::int32_t(8))), "written-fault");
}

// Each set of values goes through the same steps: reset, set the values, close the key, then read
// the value file. The lambdas share the one key handle, which reset overwrites, so the key must be
// closed before the next reset.
void RegistryValueFiles()
{
    HKEY key = nullptr;
    const fs::path valuesFile = FuzzSupport::FuzzKeyFolder() / ".values";
    // Removing the file first keeps the values of an earlier set or run out of the seed; a file
    // that is not there is no error.
    auto reset = [&] {
        fs::remove(valuesFile);
        RegOpenKeyExW(HKEY_CURRENT_USER, FuzzSupport::kFuzzKeyPath, 0, KEY_ALL_ACCESS, &key);
    };
    // The size is in bytes and includes the terminating zero, as the registry expects for text.
    // Zeros inside the text are counted too, since size() does not stop at them.
    auto setText = [&](const wchar_t* name, DWORD type, const std::wstring& text) {
        RegSetValueExW(key, name, 0, type, reinterpret_cast<const BYTE*>(text.c_str()),
                       DWORD((text.size() + 1) * sizeof(wchar_t)));
    };
    auto setDword = [&](const wchar_t* name, DWORD value) {
        RegSetValueExW(key, name, 0, REG_DWORD, reinterpret_cast<const BYTE*>(&value), sizeof value);
    };

    reset();
    setText(L"Path", REG_SZ, L"C:\\Data\\100%\tdone");
    setText(L"Expand", REG_EXPAND_SZ, L"%HOME%\\logs");
    // The length of 8 is needed because a plain literal would end at the first zero: 3 + 1 + 3 + 1
    // characters. setText adds one more zero, which gives the double zero that ends a REG_MULTI_SZ
    // list.
    setText(L"List", REG_MULTI_SZ, std::wstring(L"one\0two\0", 8));
    setDword(L"Count", 42);
    const std::uint64_t big = 1ull << 40;
    RegSetValueExW(key, L"Big", 0, REG_QWORD, reinterpret_cast<const BYTE*>(&big), sizeof big);
    const BYTE blob[] = {0, 1, 2, 0xFE, 0xFF};
    RegSetValueExW(key, L"Blob", 0, REG_BINARY, blob, sizeof blob);
    RegCloseKey(key);
    Put("registry_store", "written-every-type", ReadWhole(valuesFile));

    reset();
    setText(L"OutputFile", REG_SZ, L"/tmp/qyr-fuzz-never-written.log");
    setDword(L"BufferSize", 1048576);
    setDword(L"RotationCount", 5);
    setText(L"Pattern", REG_SZ, L"%Y-%m-%d %H:%M:%S %v");
    setDword(L"Info", 0xff);
    setDword(L"Warning", 0xffff);
    setDword(L"Enabled", 1);
    RegCloseKey(key);
    // Read once for two targets, since both take a whole value file as their input.
    const std::string configuration = ReadWhole(valuesFile);
    Put("logfile_registry_configuration", "written-configuration", configuration);
    Put("registry_store", "written-configuration", configuration);
}

} // namespace MakeCorpus

int main(int argc, char** argv)
{
    if (argc != 2) {
        std::cerr << "usage: fuzz_make_corpus <fuzz/corpus folder>\n";
        return 2;
    }
    // Has to come before the writers, which otherwise do not depend on each other's order. No
    // exception is caught here, so a file system error ends the run and leaves the seeds written
    // up to then.
    MakeCorpus::g_root = argv[1];
    MakeCorpus::SpectrumArchives();
    MakeCorpus::SpectrumCubes();
    MakeCorpus::ZeroRunCodes();
    MakeCorpus::CompressedCubes();
    MakeCorpus::TiffFiles();
    MakeCorpus::MetadataDocuments();
    MakeCorpus::JsonRpcMessages();
    MakeCorpus::RegistryValueFiles();
    return 0;
}

// A 16-bit gradient with a full metadata record written as TIFF and read back twice: by libtiff
// itself (the tags, every pixel of the strips, the pixel size per centimetre and the metadata
// fields) and by the application's reader (every section of the record comes back equal); the
// beginning of the record's XML document and its ZK text as they stand in the file.
#include "DemoSection.h"

#include "ImageIO/TiffExporter.h"
#include "ImageIO/TiffReader.h"
#include "ImageIO/TiffTags.h"
#include "Metadata/Metadata.h"
#include "Metadata/ZKText.h"
#include "MetadataSerializer/MetadataSerializer.h"

#include <boost/property_tree/ptree.hpp>
#include <boost/property_tree/xml_parser.hpp>

#include <tiffio.h>

#include <algorithm>
#include <filesystem>
#include <sstream>
#include <vector>

namespace SectionMetadataTiffLocal {

namespace {

using namespace Qyr;
using Oskel::MetadataSerializer::Record;
using Oskel::MetadataSerializer::Xml;

// The record is both the exporter's input and the expected side of the later comparisons, so
// RunMetadataTiff calls this once and keeps the object: a second call would stamp a different
// acquisition time.
Qyr::MetadataLib::Metadata DemoRecord(int width, int height)
{
    Qyr::MetadataLib::Metadata m;
    m.Core.Guid.bytes = {0x6b, 0x1d, 0x2a, 0x90, 0x3c, 0x4e, 0x41, 0x7f, 0x9a, 0x10, 0x55, 0x21, 0x08, 0xee, 0x73, 0x42};
    m.Core.FileName = "gradient.tif";
    m.Core.Comment = "Example host gradient";
    m.Instrument.Manufacturer = "Qyr";
    m.Instrument.InstrumentID = "4711";
    m.Instrument.ComputerName = "example-host";
    m.Acquisition.AcquisitionDatetime = std::chrono::system_clock::now();
    m.Acquisition.BeamType = "Electron";
    m.Optics.AccelerationVoltage = 300000;
    m.Optics.BeamCurrent = 1.2e-9;
    m.Optics.OperatingMode = Qyr::MetadataLib::OpticsOperatingMode::STEM;
    m.Optics.ProbeMode = Qyr::MetadataLib::OpticsProbeMode::Nanoprobe;
    m.Optics.HighMagnificationMode = "SA";
    m.Optics.Apertures.push_back({std::string("C2"), 2, "Motorized", "Circular", 5e-5, 1, std::nullopt});
    m.EnergyFilter.EnergyShift = 0.5;
    m.EnergyFilter.EntranceApertureType = "Round";
    m.Stage.StagePosition = {1e-6, -2e-6, 0};
    m.Stage.TiltAlpha = 0.05;
    m.Scan.ScanSize = {width, height};
    m.Scan.DwellTime = 2e-6;
    m.Vacuum.VacuumMode = "High";
    m.Vacuum.SamplePressure = 1e-5;
    m.BinaryResult.AcquisitionUnit = "ScanImage";
    m.BinaryResult.ImageSize = std::make_pair(double(width), double(height));
    // RunMetadataTiff checks the file against 4e7 pixels per centimetre, a constant worked out
    // from this size, so the two have to change together.
    m.BinaryResult.PixelSize = std::make_pair(2.5e-10, 2.5e-10);
    m.BinaryResult.PixelSizeXUnit = "m";
    m.BinaryResult.PixelSizeYUnit = "m";
    m.BinaryResult.BitsPerPixel = 16;
    m.BinaryResult.Encoding = "Unsigned";
    m.Sample.SampleID = "Gold on carbon";
    return m;
}

// The section elements of a record's document, each with its whole content as XML text.
std::vector<std::pair<std::string, std::string>> Sections(Qyr::MetadataLib::Metadata& metadata)
{
    // A vector of pairs keeps document order and repeated names, and both matter because
    // RunMetadataTiff compares the two lists index by index.
    std::vector<std::pair<std::string, std::string>> sections;
    for (const auto& [name, node] : Record(metadata).Serialize(Xml)) {
        boost::property_tree::ptree section;
        // write_xml writes a tree's children, and a node does not hold its own name, so the node
        // is hung under its name in a fresh tree to give one complete element.
        section.add_child(name, node);
        std::ostringstream text;
        boost::property_tree::write_xml(text, section);
        sections.emplace_back(name, text.str());
    }
    return sections;
}

// What libtiff itself reads from the file: the geometry and sample tags, the pixels of all
// strips, the two pixels-per-unit fields, the unit code and the two metadata texts.
struct LibTiffView {
    bool opened = false;
    std::uint32_t width = 0, height = 0;
    std::uint16_t bits = 0, samples = 0, format = 0, unit = 0;
    float xPerUnit = 0, yPerUnit = 0;
    std::vector<std::uint16_t> pixels;
    std::string xml, zk;
};

LibTiffView ReadWithLibTiff(const std::filesystem::path& path)
{
    // libtiff applies a tag extender while a file is being opened, so this has to come before
    // TIFFOpen for the private tags below to be known by their definitions.
    Oskel::ImageIO::RegisterTiffTagExtender();   // the five private field definitions only
    LibTiffView view;
    TIFF* tiff = TIFFOpen(path.string().c_str(), "r");
    if (!tiff)
        return view;
    view.opened = true;
    TIFFGetField(tiff, TIFFTAG_IMAGEWIDTH, &view.width);
    TIFFGetField(tiff, TIFFTAG_IMAGELENGTH, &view.height);
    // The defaulted form supplies the TIFF default when a tag is absent, for example 1 sample per
    // pixel. Width and height have no default and would stay 0.
    TIFFGetFieldDefaulted(tiff, TIFFTAG_BITSPERSAMPLE, &view.bits);
    TIFFGetFieldDefaulted(tiff, TIFFTAG_SAMPLESPERPIXEL, &view.samples);
    TIFFGetFieldDefaulted(tiff, TIFFTAG_SAMPLEFORMAT, &view.format);
    // TIFFGetField is variadic, so the compiler can't check these pointers: float here and 16 bits
    // for the unit must match the registered field types, or libtiff writes the wrong number of
    // bytes.
    TIFFGetField(tiff, Oskel::ImageIO::TiffTagXPixelsPerUnit, &view.xPerUnit);
    TIFFGetField(tiff, Oskel::ImageIO::TiffTagYPixelsPerUnit, &view.yPerUnit);
    TIFFGetField(tiff, Oskel::ImageIO::TiffTagResolutionUnit, &view.unit);
    // libtiff hands back a pointer into memory that the handle owns, so each text is copied into a
    // std::string before TIFFClose.
    const char* text = nullptr;
    if (TIFFGetField(tiff, Oskel::ImageIO::TiffTagXmlMetadata, &text) == 1 && text)
        view.xml = text;
    if (TIFFGetField(tiff, Oskel::ImageIO::TiffTagZkMetadata, &text) == 1 && text)
        view.zk = text;
    // Sized from the file's own tags, with one 16-bit sample per pixel: 256 x 128 gives 32768
    // values, which makes total 65536 bytes.
    view.pixels.resize(std::size_t(view.width) * view.height);
    auto* out = reinterpret_cast<unsigned char*>(view.pixels.data());
    const tmsize_t total = static_cast<tmsize_t>(view.pixels.size() * 2);
    tmsize_t done = 0;
    // Strips are decoded in order, each placed directly after the last one. The remaining byte
    // count passed to libtiff keeps a strip from writing past the buffer.
    for (tstrip_t strip = 0; strip < TIFFNumberOfStrips(tiff) && done < total; ++strip) {
        const tmsize_t read = TIFFReadEncodedStrip(tiff, strip, out + done, total - done);
        if (read <= 0)
            break;
        done += read;
    }
    // A partly filled buffer is dropped, so a short or failed read shows up as an empty vector
    // that can't equal the gradient.
    if (done != total)
        view.pixels.clear();
    TIFFClose(tiff);
    return view;
}

int RunMetadataTiff(const QyrHost::Options&)
{
    QyrHost::Checks check;
    QyrHost::Heading("Metadata and TIFF");
    constexpr int width = 256, height = 128;
    std::vector<std::uint16_t> pixels(std::size_t(width) * height);
    // The column goes in the high byte and twice the row in the low byte: x = 3, y = 5 gives 768 +
    // 10 = 778. The largest value is 255 * 256 + 127 * 2 = 65534, so nothing wraps and no two
    // pixels are equal. A width above 256 or a height above 128 would end that.
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x)
            pixels[std::size_t(y) * width + x] = static_cast<std::uint16_t>(x * 256 + y * 2);
    Qyr::MetadataLib::Metadata metadata = DemoRecord(width, height);

    const auto path = QyrHost::ScratchFolder() / "gradient.tif";
    Oskel::ImageIO::TiffExporter().Export(path.wstring(), Imaging::PixelType::UInt16, pixels.data(), {width, height}, 0,
                                          &metadata);
    QyrHost::Line("Wrote " + path.string() + " (" + std::to_string(std::filesystem::file_size(path)) + " bytes)");

    const LibTiffView plain = ReadWithLibTiff(path);
    check.That("libtiff opens the file", plain.opened);
    check.Equal("width (libtiff)", std::uint32_t(width), plain.width);
    check.Equal("height (libtiff)", std::uint32_t(height), plain.height);
    check.Equal("bits per sample (libtiff)", std::uint16_t(16), plain.bits);
    check.Equal("samples per pixel (libtiff)", std::uint16_t(1), plain.samples);
    check.Equal("sample format unsigned (libtiff)", std::uint16_t(SAMPLEFORMAT_UINT), plain.format);
    check.That("every pixel of the strips equals the gradient (libtiff)", plain.pixels == pixels);
    // 0.01 m / 2.5e-10 m: 4e7 pixels per centimetre, unit code 3.
    check.Near("X pixels per centimetre (libtiff)", 4e7, plain.xPerUnit, 4e7 * 1e-6);
    check.Near("Y pixels per centimetre (libtiff)", 4e7, plain.yPerUnit, 4e7 * 1e-6);
    check.Equal("resolution unit: centimetre (libtiff)", std::uint16_t(3), plain.unit);
    check.Equal("metadata document in the file (libtiff)", Record(metadata).SerializeToString(Xml), plain.xml);
    check.Equal("ZK text in the file (libtiff)", Oskel::ConvertToZK(metadata), plain.zk);

    Oskel::ImageIO::TiffReader reader;
    reader.Open(path.wstring());
    // The sizes are compared first because std::equal has no bound on the reader's buffer: &&
    // stops before a smaller image would be read past its end.
    const bool samePixels = reader.GetImageWidth() == unsigned(width) && reader.GetImageHeight() == unsigned(height) &&
                            std::equal(pixels.begin(), pixels.end(), reinterpret_cast<const std::uint16_t*>(reader.GetRawImageData()));
    QyrHost::Line("Read back " + std::to_string(reader.GetImageWidth()) + " x " + std::to_string(reader.GetImageHeight()) +
                  " pixels of " + std::to_string(reader.GetBytesPerSample() * 8) + " bits: " +
                  (samePixels ? "equal" : "DIFFERENT"));

    Qyr::MetadataLib::Metadata readBack = reader.GetMetadata();
    const auto written = Sections(metadata);
    const auto read = Sections(readBack);
    bool sameMetadata = written.size() == read.size();
    for (std::size_t i = 0; i < written.size(); ++i) {
        // The index test makes a section missing from the file count as different instead of
        // reading past the list; a surplus section is caught by the size check after the loop.
        const bool same = i < read.size() && written[i] == read[i];
        sameMetadata = sameMetadata && same;
        QyrHost::Line("Section " + written[i].first + ": " + (same ? "equal" : "DIFFERENT"));
        check.That("section " + written[i].first + " read back equal", same);
    }
    check.Equal("sections read back", written.size(), read.size());
    check.That("pixels read back by the application's reader", samePixels);

    const std::string xml = Record(metadata).SerializeToString(Xml);
    QyrHost::Heading("Beginning of the XML document");
    std::istringstream lines(xml);
    std::string line;
    for (int i = 0; i < 14 && std::getline(lines, line); ++i)
        QyrHost::Line(line);
    QyrHost::Heading("ZK text");
    std::istringstream zk(Oskel::ConvertToZK(metadata));
    // getline splits at the line feed only, so a carriage return before it would stay in the text.
    // find returns npos when there is none, and substr then keeps the whole line.
    while (std::getline(zk, line))
        QyrHost::Line(line.substr(0, line.find('\r')));

    return check.Result();
}

const QyrHost::RegisterSection regMetadataTiff(60, "metadata-tiff", RunMetadataTiff);

} // namespace

} // namespace SectionMetadataTiffLocal

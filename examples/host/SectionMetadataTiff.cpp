// A 16-bit gradient with a full metadata record written as TIFF and read back: the pixels and
// every section of the record come back equal; the beginning of the record's XML document and
// its ZK text as they stand in the file.
#include "DemoSection.h"

#include "ImageIO/TiffExporter.h"
#include "ImageIO/TiffReader.h"
#include "Metadata/Metadata.h"
#include "Metadata/ZKText.h"
#include "MetadataSerializer/MetadataSerializer.h"

#include <boost/property_tree/ptree.hpp>
#include <boost/property_tree/xml_parser.hpp>

#include <algorithm>
#include <filesystem>
#include <sstream>
#include <vector>

namespace SectionMetadataTiffLocal {

namespace {

using namespace Qyr;
using Oskel::MetadataSerializer::Record;
using Oskel::MetadataSerializer::Xml;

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
    std::vector<std::pair<std::string, std::string>> sections;
    for (const auto& [name, node] : Record(metadata).Serialize(Xml)) {
        boost::property_tree::ptree section;
        section.add_child(name, node);
        std::ostringstream text;
        boost::property_tree::write_xml(text, section);
        sections.emplace_back(name, text.str());
    }
    return sections;
}

int RunMetadataTiff(const QyrHost::Options&)
{
    QyrHost::Heading("Metadata and TIFF");
    constexpr int width = 256, height = 128;
    std::vector<std::uint16_t> pixels(std::size_t(width) * height);
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x)
            pixels[std::size_t(y) * width + x] = static_cast<std::uint16_t>(x * 256 + y * 2);
    Qyr::MetadataLib::Metadata metadata = DemoRecord(width, height);

    const auto path = std::filesystem::temp_directory_path() / ("qyr-host-gradient-" + std::to_string(::getpid()) + ".tif");
    Oskel::ImageIO::TiffExporter().Export(path.wstring(), Imaging::PixelType::UInt16, pixels.data(), {width, height}, 0,
                                          &metadata);
    QyrHost::Line("Wrote " + path.string() + " (" + std::to_string(std::filesystem::file_size(path)) + " bytes)");

    Oskel::ImageIO::TiffReader reader;
    reader.Open(path.wstring());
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
        const bool same = i < read.size() && written[i] == read[i];
        sameMetadata = sameMetadata && same;
        QyrHost::Line("Section " + written[i].first + ": " + (same ? "equal" : "DIFFERENT"));
    }

    const std::string xml = Record(metadata).SerializeToString(Xml);
    QyrHost::Heading("Beginning of the XML document");
    std::istringstream lines(xml);
    std::string line;
    for (int i = 0; i < 14 && std::getline(lines, line); ++i)
        QyrHost::Line(line);
    QyrHost::Heading("ZK text");
    std::istringstream zk(Oskel::ConvertToZK(metadata));
    while (std::getline(zk, line))
        QyrHost::Line(line.substr(0, line.find('\r')));

    std::filesystem::remove(path);
    return samePixels && sameMetadata ? 0 : 1;
}

const QyrHost::RegisterSection regMetadataTiff(60, "metadata-tiff", RunMetadataTiff);

} // namespace

} // namespace SectionMetadataTiffLocal

#include "ImageIO/TiffTags.h"

#include "ImagingTypes/PixelUnits.h"
#include "Metadata/Metadata.h"
#include "Metadata/ZKText.h"
#include "MetadataSerializer/MetadataSerializer.h"

#include <tiffio.h>

#include <cmath>
#include <functional>
#include <mutex>
#include <optional>
#include <stdexcept>
#include <string>

namespace Qyr::Oskel::ImageIO {

namespace {

char XPixelsPerUnitName[] = "XPixelsPerUnit";
char YPixelsPerUnitName[] = "YPixelsPerUnit";
char ResolutionUnitName[] = "ResolutionUnit";
char XmlMetadataName[] = "QyrXmlMetaData";
char ZkMetadataName[] = "QyrZkMetaData";

const TIFFFieldInfo CustomTiffFields[] = {
    {TiffTagXPixelsPerUnit, 1, 1, TIFF_RATIONAL, FIELD_CUSTOM, 0, 0, XPixelsPerUnitName},
    {TiffTagYPixelsPerUnit, 1, 1, TIFF_RATIONAL, FIELD_CUSTOM, 0, 0, YPixelsPerUnitName},
    {TiffTagResolutionUnit, 1, 1, TIFF_SHORT, FIELD_CUSTOM, 0, 0, ResolutionUnitName},
    {TiffTagXmlMetadata, 1, 1, TIFF_ASCII, FIELD_CUSTOM, 0, 0, XmlMetadataName},
    {TiffTagZkMetadata, 1, 1, TIFF_ASCII, FIELD_CUSTOM, 0, 0, ZkMetadataName},
};

// The extender that was installed before ours; empty when libtiff had none.
std::function<void(TIFF*)>& PreviousTiffExtender()
{
    static std::function<void(TIFF*)> previous;
    return previous;
}

void MergeCustomTiffFieldsCallback(TIFF* handle)
{
    MergeCustomTiffFields(handle);
}

// Pixels per centimetre of one side of a pixel size, in the record's unit of that side: only a
// length gives one (nm is not m; a reciprocal length, a frequency step, gives none, nor does a
// unit nobody knows), and only when it is a finite positive number a TIFF rational can hold.
std::optional<double> PixelsPerCentimetre(double size, const std::optional<std::string>& unit)
{
    const auto parsed = Imaging::PixelUnits::Parse(unit);
    if (!parsed.IsLength())
        return std::nullopt;
    const auto metres = Imaging::PixelUnits::InBase(size, parsed);
    if (!metres)
        return std::nullopt;
    const double rate = 0.01 / *metres;
    if (!std::isfinite(rate) || !(rate > 0) || rate > 4294967295.0)
        return std::nullopt;
    return rate;
}

} // namespace

void MergeCustomTiffFields(TIFF* handle)
{
    if (!handle)
        throw std::runtime_error("Tiff instance does not exist.");
    TIFFMergeFieldInfo(handle, CustomTiffFields, sizeof CustomTiffFields / sizeof CustomTiffFields[0]);
    if (const auto& previous = PreviousTiffExtender())
        previous(handle);
}

void RegisterTiffTagExtender()
{
    static std::once_flag installed;
    std::call_once(installed, [] {
        const TIFFExtendProc previous = TIFFSetTagExtender(&MergeCustomTiffFieldsCallback);
        if (previous)
            PreviousTiffExtender() = previous;
    });
}

bool WriteMetadataTiffTags(TIFF* handle, const MetadataLib::Metadata* metadata)
{
    if (!metadata)
        return true;
    const auto& result = metadata->BinaryResult;
    // The resolution fields hold a length per pixel: a record in reciprocal units (a diffractogram)
    // leaves them out, as one without a pixel size does, and keeps its unit in the XML record.
    const auto x = result.PixelSize ? PixelsPerCentimetre(result.PixelSize->first, result.PixelSizeXUnit) : std::nullopt;
    const auto y = result.PixelSize ? PixelsPerCentimetre(result.PixelSize->second, result.PixelSizeYUnit) : std::nullopt;
    if (x && y) {
        if (!TIFFSetField(handle, TiffTagXPixelsPerUnit, *x) || !TIFFSetField(handle, TiffTagYPixelsPerUnit, *y) ||
            !TIFFSetField(handle, TiffTagResolutionUnit, 3))
            return false;
    }
    MetadataLib::Metadata& record = const_cast<MetadataLib::Metadata&>(*metadata);   // only read
    const std::string xml = MetadataSerializer::Record(record).SerializeToString(MetadataSerializer::Xml);
    if (!TIFFSetField(handle, TiffTagXmlMetadata, xml.c_str()))
        return false;
    if (result.PixelSize &&
        (result.PixelSizeXUnit.value_or(std::string()) == "m" || result.PixelSizeYUnit.value_or(std::string()) == "m")) {
        const std::string zk = ConvertToZK(*metadata);
        if (!TIFFSetField(handle, TiffTagZkMetadata, zk.c_str()))
            return false;
    }
    return true;
}

void ReadMetadataTiffTag(TIFF* handle, MetadataLib::Metadata& metadata)
{
    const char* text = nullptr;
    if (TIFFGetField(handle, TiffTagXmlMetadata, &text) == 1 && text) {
        MetadataSerializer::Record(metadata).DeserializeFromString(std::string(text), MetadataSerializer::Xml);
    }
}

} // namespace Qyr::Oskel::ImageIO

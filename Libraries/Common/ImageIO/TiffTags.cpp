#include "ImageIO/TiffTags.h"

#include "Metadata/Metadata.h"
#include "Metadata/ZKText.h"
#include "MetadataSerializer/MetadataSerializer.h"

#include <tiffio.h>

#include <cmath>
#include <functional>
#include <mutex>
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

// The pixel size gives pixels per centimetre only when 0.01 / size is a finite positive number.
bool IsUsablePixelSize(double size)
{
    return size > 0 && std::isfinite(0.01 / size);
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
    if (result.PixelSize && IsUsablePixelSize(result.PixelSize->first) && IsUsablePixelSize(result.PixelSize->second)) {
        if (!TIFFSetField(handle, TiffTagXPixelsPerUnit, 0.01 / result.PixelSize->first) ||
            !TIFFSetField(handle, TiffTagYPixelsPerUnit, 0.01 / result.PixelSize->second) ||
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

// A TIFF file as the image readers open it: TiffReader::Open reads the layout, the metadata
// record from the XML field and the pixel bytes. Its interface allows std::runtime_error (the
// metadata document's parser errors derive from it).

#include "FuzzSupport.h"

#include "ImageIO/TiffReader.h"

#include <stdexcept>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    static const std::filesystem::path file = FuzzSupport::ScratchFolder() / "input.tif";
    FuzzSupport::WriteInput(file, data, size);
    Qyr::Oskel::ImageIO::TiffReader reader;
    try {
        reader.Open(file.wstring());
    } catch (const std::runtime_error&) {
        return 0;
    }
    // Every pixel byte the reader reports must be readable.
    const std::size_t bytes = std::size_t(reader.GetImageWidth()) * reader.GetImageHeight() *
                              reader.GetBytesPerSample() * reader.GetSamplesPerPixel();
    const std::uint8_t* pixels = reader.GetRawImageData();
    unsigned sum = 0;
    for (std::size_t i = 0; i < bytes; ++i)
        sum += pixels[i];
    [[maybe_unused]] static volatile unsigned sink;
    sink = sum;
    return 0;
}

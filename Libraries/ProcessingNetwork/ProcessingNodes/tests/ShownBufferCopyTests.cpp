// The image node's shown buffer after frames of each kind in turn: 8- and 16-bit frames, copied in
// the pass that counts their histogram, and float frames, copied by the node when the filter hands
// them on, each hold the frame's pixels whole, whatever came before (another size, another type).
#include "ImageTestSupport.h"
#include "NodeTestSupport.h"

#include "ImageNode.h"
#include "InputNodes.h"

#include "DisplayBuffers/SharedBuffer.h"
#include "Threading/BackgroundWorker.h"

#include <cstdint>
#include <cstring>
#include <functional>
#include <vector>

namespace ShownBufferCopyTests {

using namespace Qyr::Oskel;
using NodeTestSupport::MtaTest;
using ShownBufferCopy = MtaTest;

TEST_F(ShownBufferCopy, FramesOfEachKindInTurnReachTheShownBufferWhole)
{
    Threading::BackgroundWorker worker("ShownBufferCopyTest");
    ProcessingNetwork::ImageNode node(worker, 1);
    DataProcessing::ImageInputNode input;
    auto sink = node.GetSink(1);
    sink->Connect(*input.GetSource(1));
    struct Row {
        const char* name;
        LONG width, height, bits, encoding;
        unsigned int bytes;   // of a pixel
    };
    const Row rows[] = {
        {"16 bits, 2048 x 600", 2048, 600, 16, 0, 2},
        {"16 bits again, other values", 2048, 600, 16, 0, 2},
        {"8 bits, 2000 x 600", 2000, 600, 8, 0, 1},
        {"32-bit floats, 700 x 400", 700, 400, 32, 2, 4},
        {"16 bits, 5 x 3", 5, 3, 16, 0, 2},
        {"16 bits, 1100 x 1001", 1100, 1001, 16, 0, 2},
    };
    unsigned int seed = 0;
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        seed += 1000;
        // The bytes of pixel (x, y): its value in the frame's type, into `bytes`.
        const auto value = [&](LONG x, LONG y, std::uint8_t* bytes) {
            const std::uint32_t v = seed + std::uint32_t(x) * 3 + std::uint32_t(y) * 11;
            if (row.bytes == 1) {
                bytes[0] = std::uint8_t(v);
            } else if (row.bytes == 2) {
                const auto w = std::uint16_t(v);
                std::memcpy(bytes, &w, 2);
            } else {
                const float f = float(v) * 0.5f;
                std::memcpy(bytes, &f, 4);
            }
        };
        input.PushImage(ImageTestSupport::PackedImage(row.width, row.height, row.bits, row.encoding,
                                                      [&](LONG x, LONG y, BYTE* p) { value(x, y, p); }),
                        nullptr);
        node.Flush();
        const auto [buffer, region] = node.GetShownBuffer();
        ASSERT_TRUE(buffer);
        EXPECT_EQ(region, (Qyr::Imaging::rectangle<unsigned int>{0, 0, unsigned(row.width), unsigned(row.height)}));
        std::vector<std::uint8_t> pixels;
        Qyr::Imaging::dynamic_image_ref image;
        ASSERT_TRUE(buffer->CopyPixels(pixels, image));
        ASSERT_EQ(pixels.size(), std::size_t(row.width) * row.height * row.bytes);
        std::size_t wrong = 0;
        for (LONG y = 0; y < row.height; ++y)
            for (LONG x = 0; x < row.width; ++x) {
                std::uint8_t bytes[4];
                value(x, y, bytes);
                if (std::memcmp(pixels.data() + (std::size_t(y) * row.width + x) * row.bytes, bytes, row.bytes) != 0 &&
                    ++wrong <= 3)
                    ADD_FAILURE() << "pixel (" << x << ", " << y << ") differs";
            }
        EXPECT_EQ(wrong, 0u);
    }
    sink->Disconnect();
}

} // namespace ShownBufferCopyTests

#pragma once
// Float images in and out of the image filters: an input filter that sends images into a
// pipeline source, and the float pixels of what a reader at the end received.

#include "ImageTestSupport.h"
#include "NodeTestSupport.h"

#include "Pipeline/PipelineEnds.h"

#include "conduvia/Conduvia.h"
#include "pixelbank/Pixelbank.h"

#include <cmath>
#include <cstring>
#include <functional>
#include <memory>
#include <vector>

namespace FilterTestSupport {

using ImageTestSupport::Floats;
using ImageTestSupport::FloatImage;
using ImageTestSupport::ReadFloats;

// The input filter: the source images come from.
struct Feeder {
    ATL::CComPtr<Conduvia::IInputFilter> filter;
    std::shared_ptr<Qyr::Oskel::Pipeline::ImagingPipelineSource> source;

    Feeder()
    {
        EXPECT_EQ(CoCreateInstance(Conduvia::CLSID_InputFilter, nullptr, CLSCTX_ALL, __uuidof(Conduvia::IInputFilter),
                                   reinterpret_cast<void**>(&filter)),
                  S_OK);
        ATL::CComPtr<Flumen::IPipelineSource> output;
        EXPECT_EQ(filter->get_Output(&output), S_OK);
        source = std::make_shared<Qyr::Oskel::Pipeline::ImagingPipelineSource>(output);
    }
    void Send(Pixelbank::IRawImage2* image)
    {
        EXPECT_EQ(filter->SendImage(image), S_OK);
        filter->Flush();
    }
};

// Sends the image and returns the float pixels of the frame the reader then holds.
inline Floats RunThrough(Feeder& feeder, NodeTestSupport::Reader& reader, Pixelbank::IRawImage2* image)
{
    const LONG before = reader.Received();
    feeder.Send(image);
    EXPECT_TRUE(reader.WaitReceived(before + 1));
    reader.filter->Flush();
    ATL::CComPtr<Pixelbank::IRawImage2> last;
    reader.filter->get_Image(&last);
    return ReadFloats(last);
}

// A 2 r + 1 square float image, 1 at the centre and 0 elsewhere: its convolution is the kernel.
inline ATL::CComPtr<Pixelbank::IRawImage2> Impulse(LONG radius)
{
    return FloatImage(2 * radius + 1, 2 * radius + 1, [radius](LONG x, LONG y) { return x == radius && y == radius ? 1.0 : 0.0; });
}

} // namespace FilterTestSupport

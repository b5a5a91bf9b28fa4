// Image arithmetic (codes, zero divisor, scalars, profiles, pairing, disabled), the image sum,
// DPC and the surface reconstruction (iDPC of a known phase's gradient, rotation undone); every
// pixel type of the data model through each, and the frames they cannot combine refused with the
// reason.
#include "NumericTestSupport.h"
#include "PixelKinds.h"

namespace PipelineTests {

namespace {

// Drives the combining filters from end to end and compares their output with values worked out
// independently. Feeders push frames into the input pins, the filter combines them, and a
// retained-data filter linked to the output keeps the last result for reading. The order is fixed:
// push, flush the filter, flush the snapshot, then read, since the frames pass through in that
// direction. TwoInputs wraps these steps for filters with two pins, while the sum tests add and
// connect their own. The later tests also subscribe to refusal events and check the reason given.
ATL::CComPtr<Flumen::IPipelineInput> PinAt(Flumen::IPipelinePins* pins, LONG index)
{
    ATL::CComPtr<IDispatch> item;
    EXPECT_EQ(pins->get_Item(index, &item), S_OK);
    // The conversion queries for the input interface and yields null if the item is null or lacks
    // it. The returned pointer takes a reference of its own, so it outlives both locals.
    ATL::CComQIPtr<Flumen::IPipelineInput> input(item);
    return ATL::CComPtr<Flumen::IPipelineInput>(input.p);
}

// Pushes a float profile of the values into the feeder's end.
void PushProfile(Feeder& feeder, const std::vector<float>& values)
{
    // A fatal assertion in a void helper leaves just the helper. The calling test goes on and then
    // fails at its own checks.
    ASSERT_EQ(feeder.sink->put_Mode(0), S_OK);
    auto frame = Create<Strainexin::IPatternFrame>(Strainexin::CLSID_PatternFrame);
    ATL::CComQIPtr<Strainexin::IPatternFrameSetup>(frame)->SetPattern(ProfileBuffer(values));
    ASSERT_EQ(feeder.sink->PushFrame(frame, -1), S_OK);
    ASSERT_EQ(feeder.sink->Flush(), S_OK);
}

// All pixels carry the same value, so a test can read a single pixel and know what the whole image
// should hold.
ATL::CComPtr<Pixelbank::IRawImage2> Filled(LONG width, LONG height, double value)
{
    return FloatImage(width, height, [value](LONG, LONG) { return value; });
}

// A two-input filter fed by two output ends of our own, its output kept by a snapshot.
template <typename Filter>
struct TwoInputs {
    // Members are constructed in the order of declaration and destroyed in reverse. Standing
    // first, this one is set up before the COM objects below are created and outlives them.
    MtaScope mta;
    ATL::CComPtr<Filter> filter;
    Feeder a, b;
    ATL::CComPtr<Conduvia::IRetainedDataFilter> snapshot = Create<Conduvia::IRetainedDataFilter>(Conduvia::CLSID_RetainedDataFilter);

    // Connects pin 0 to feeder a and pin 1 to feeder b, which fixes a as the left operand and b as
    // the right one. The checks are EXPECT because a fatal assertion returns, which gtest does not
    // support in a constructor.
    explicit TwoInputs(const CLSID& clsid) : filter(Create<Filter>(clsid))
    {
        ATL::CComPtr<Flumen::IPipelinePins> pins;
        EXPECT_EQ(filter->get_Inputs(&pins), S_OK);
        EXPECT_EQ(PinAt(pins, 0)->Connect(a.source), S_OK);
        EXPECT_EQ(PinAt(pins, 1)->Connect(b.source), S_OK);
        Link(snapshot.p, OutputOf(filter.p));
    }
    // Pushes an image with a frame number into one input and waits until it went through.
    void Push(Feeder& feeder, Pixelbank::IRawImage2* image, LONG number)
    {
        // The number has to be set before the push, because the frame goes out under it. Pairing
        // and LastNumber both depend on that.
        feeder.counter = number;
        feeder.Push(image);
        // The filter is flushed first so that its result has reached the snapshot before the
        // snapshot is flushed. The other way round, a result could still arrive after the wait.
        filter->Flush();
        snapshot->Flush();
    }
    LONG Received()
    {
        // Starts at -1, which no count of frames can be, so a failed call is not mistaken for zero
        // frames received.
        LONG n = -1;
        snapshot->get_ReceivedFrames(&n);
        return n;
    }
    Floats Last() { return ReadFloats(LastImage(snapshot)); }
    LONG LastNumber()
    {
        LONG n = -1;
        snapshot->get_FrameNumber(&n);
        return n;
    }
};

using Arithmetic = TwoInputs<Strainex::IImageArithmeticFilter>;

// The pixels of a float image of 32 or 64 bits, as doubles, with its bits per pixel.
struct Reals {
    // Stays 0 when no image could be read, so the comparison of the width fails as well and not
    // just the one of the values.
    LONG bits = 0;
    Floats values;
};

Reals ReadReals(Pixelbank::IRawImage2* image)
{
    Reals out;
    // A fatal assertion cannot be used in a function that returns a value, so a missing image is
    // recorded as a failure and an empty result goes back. Callers check the size or the width
    // before they look at pixels.
    if (!image) {
        ADD_FAILURE() << "no image";
        return out;
    }
    PixelbankStandIn::RawImageLayout layout;
    BYTE* pixels = nullptr;
    EXPECT_EQ(PixelbankStandIn::ReadLayout(image, layout, &pixels), S_OK);
    // 2 stands for floating point here as in StoreValue, so an integer result is reported before
    // its bytes are read as floats.
    EXPECT_EQ(layout.encoding, 2);
    out.bits = layout.bitsPerPixel;
    out.values.width = layout.width;
    out.values.height = layout.height;
    for (LONG y = 0; y < layout.height; ++y)
        for (LONG x = 0; x < layout.width; ++x) {
            // The address comes from the layout's own offset and strides and not from width times
            // pixel size, so rows with padding at their end are read correctly too.
            const BYTE* p = pixels + layout.dataOffset + y * layout.rowStride + x * layout.pixelStride;
            if (layout.bitsPerPixel == 64) {
                // Copying the bytes avoids reading a double through a pointer that may not be
                // aligned for one. In the 32-bit branch the widening from float to double is
                // exact, so callers can compare with EXPECT_EQ.
                double v;
                std::memcpy(&v, p, 8);
                out.values.values.push_back(v);
            } else {
                float v;
                std::memcpy(&v, p, 4);
                out.values.values.push_back(v);
            }
        }
    return out;
}

// A value of a pixel or sample type, written in its own bytes (encoding / kind 0 unsigned, 1
// signed, 2 floating point).
void StoreValue(LONG encoding, LONG bits, long double value, BYTE* to)
{
    // Copies exactly as many bytes as its argument's type has, so the casts below alone decide how
    // much of the pixel is written.
    const auto put = [&](auto typed) { std::memcpy(to, &typed, sizeof typed); };
    if (encoding == 2)
        return bits == 64 ? put(static_cast<double>(value)) : put(static_cast<float>(value));
    // Widths other than 64, 32 and 16 count as 8 bits. The value must fit the chosen type, since
    // converting an out-of-range floating value to an integer is undefined. Holding 2^64 - 1 whole
    // takes a long double with 64 significant bits, which the x86-64 format has.
    if (encoding == 0)
        return bits == 64 ? put(static_cast<std::uint64_t>(value))
               : bits == 32 ? put(static_cast<std::uint32_t>(value))
               : bits == 16 ? put(static_cast<std::uint16_t>(value))
                            : put(static_cast<std::uint8_t>(value));
    return bits == 64 ? put(static_cast<std::int64_t>(value))
           : bits == 32 ? put(static_cast<std::int32_t>(value))
           : bits == 16 ? put(static_cast<std::int16_t>(value))
                        : put(static_cast<std::int8_t>(value));
}

// A profile of `count` samples of one value, of the kind (0 signed, 1 unsigned, 2 floating point)
// and bits given.
ATL::CComPtr<Motifset::IRawPatternAcquisitionBuffer> ProfileOf(LONG kind, LONG bits, long double value, LONG count)
{
    // Sample kinds and pixel encodings number signed and unsigned the opposite way round, so 0 and
    // 1 are swapped and 2 stays. Kind 1 with 32 bits becomes encoding 0 and is written as an
    // unsigned 32-bit integer.
    const LONG encoding = kind == 0 ? 1 : kind == 1 ? 0 : 2;
    // This zero-filled profile is made just for its definition, which already describes the wanted
    // number of samples. The buffer that is returned is created from that definition with the kind
    // and width under test.
    auto like = ProfileBuffer(std::vector<float>(static_cast<size_t>(count), 0.0f));
    ATL::CComPtr<Motifset::IPatternDefinition> definition;
    EXPECT_EQ(like->get_Definition(&definition), S_OK);
    auto factory = Create<Motifset::IPatternFactory>(Motifset::CLSID_PatternFactory);
    ATL::CComPtr<Motifset::IRawPatternAcquisitionBuffer> buffer;
    EXPECT_EQ(factory->CreateBuffer(kind, bits, definition, &buffer), S_OK);
    void* samples = nullptr;
    EXPECT_EQ(buffer->GetSamples(&samples), S_OK);
    // The offset is counted in bytes, because the buffer is untyped here: with 64-bit samples,
    // sample 3 starts at byte 24.
    for (LONG i = 0; i < count; ++i)
        StoreValue(encoding, bits, value, static_cast<BYTE*>(samples) + i * (bits / 8));
    return buffer;
}

} // namespace

// Operands whose digits a float does not hold (32- and 64-bit integers at 2^24 + 1, 2e9, 3e9 and
// the limits of their type, 64-bit floats, a scalar that is no float, products of 16-bit
// integers): every digit takes part, and the result is a 64-bit float; operands a float holds
// still give 32-bit floats. The expected results are the exact ones, written out.
TEST(ImageArithmetic, OperandsWiderThanAFloatAreCombinedWithEveryDigit)
{
    struct Operand {
        LONG encoding = -1, bits = 0;   // encoding -1: the scalar stands for this operand
        long double value = 0;
    };
    struct Row {
        const char* name;
        Operand a, b;
        LONG code;
        double expected;
        LONG bits;   // of the result
    };
    // The same -1 is the default encoding of an Operand. It cannot collide with a real encoding,
    // which is 0, 1 or 2.
    constexpr LONG Scalar = -1;
    // A float has 24 significant bits, so 16777217 would turn into 16777216 and the third row
    // would miss by one. The width follows the operand types and not the values: uint32 0 plus 0
    // still gives 64 bits, while uint16 40000 plus 30000 gives 32. The product of two uint16 needs
    // 64, and so does the scalar 0.1, which no float holds exactly.
    const Row rows[] = {
        {"int32 30000001 - 30000000", {1, 32, 30000001}, {1, 32, 30000000}, 1, 1.0, 64},
        {"int32 100000003 - float64 0.5", {1, 32, 100000003}, {2, 64, 0.5}, 1, 100000002.5, 64},
        {"int32 2^24 + 1 plus scalar 0", {1, 32, 16777217}, {Scalar, 0, 0}, 0, 16777217.0, 64},
        {"int32 2e9 + 1 times 3", {1, 32, 2000000001}, {1, 32, 3}, 2, 6000000003.0, 64},
        {"int32 -2^31 plus -1", {1, 32, -2147483648.0L}, {1, 32, -1}, 0, -2147483649.0, 64},
        {"int32 7 / 0", {1, 32, 7}, {1, 32, 0}, 3, 0.0, 64},
        {"uint32 2^32 - 1 minus 1", {0, 32, 4294967295.0L}, {0, 32, 1}, 1, 4294967294.0, 64},
        {"uint32 3e9 + 7 divided by scalar 2", {0, 32, 3000000007.0L}, {Scalar, 0, 2}, 3, 1500000003.5, 64},
        {"uint32 0 plus scalar 0", {0, 32, 0}, {Scalar, 0, 0}, 0, 0.0, 64},
        {"int64 2^62 + 1 minus 2^62", {1, 64, 4611686018427387905.0L}, {1, 64, 4611686018427387904.0L}, 1, 1.0, 64},
        {"int64 -2^63 + 5 minus -2^63", {1, 64, -9223372036854775803.0L}, {1, 64, -9223372036854775808.0L}, 1, 5.0, 64},
        {"uint64 2^64 - 1 minus 2^64 - 2", {0, 64, 18446744073709551615.0L}, {0, 64, 18446744073709551614.0L}, 1, 1.0, 64},
        {"float64 1e16 + 2 minus 1e16", {2, 64, 10000000000000002.0L}, {2, 64, 1e16L}, 1, 2.0, 64},
        {"float64 1 + 2^-40 minus scalar 1", {2, 64, 1.0L + 0x1p-40L}, {Scalar, 0, 1}, 1, 0x1p-40, 64},
        {"uint16 65535 times 65535", {0, 16, 65535}, {0, 16, 65535}, 2, 4294836225.0, 64},
        {"float32 0.5 plus scalar 0.1", {2, 32, 0.5}, {Scalar, 0, 0.1}, 0, 0.5 + 0.1, 64},
        {"uint16 40000 plus 30000", {0, 16, 40000}, {0, 16, 30000}, 0, 70000.0, 32},
        {"uint8 255 times 255", {0, 8, 255}, {0, 8, 255}, 2, 65025.0, 32},
        {"float32 0.25 divided by scalar 2", {2, 32, 0.25}, {Scalar, 0, 2}, 3, 0.125, 32},
    };
    LONG number = 0;
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        // A new filter for each row, so neither a frame nor a scalar left from the row before can
        // take part in this one.
        Arithmetic t(Strainex::CLSID_ImageArithmeticFilter);
        ASSERT_EQ(t.filter->put_Operation(row.code), S_OK);
        // Fills a 3 x 2 image with one value stored in the operand's own bytes, without a detour
        // through float that would already lose the digits under test.
        const auto image = [](const Operand& o) {
            return PackedImage(3, 2, o.bits, o.encoding, [&](LONG, LONG, BYTE* pixel) { StoreValue(o.encoding, o.bits, o.value, pixel); });
        };
        // The scalar replaces operand 1, so a frame into input a is enough to get a result and
        // input b is left without one.
        if (row.b.encoding == Scalar) {
            ASSERT_EQ(t.filter->SetScalar(static_cast<double>(row.b.value), 1), S_OK);
            t.Push(t.a, image(row.a), number);
        } else {
            t.Push(t.a, image(row.a), number);
            t.Push(t.b, image(row.b), number);
        }
        ++number;
        const Reals out = ReadReals(LastImage(t.snapshot));
        EXPECT_EQ(out.bits, row.bits);
        // 3 x 2 pixels. The check is fatal because the loop below would pass without comparing
        // anything if the image were empty.
        ASSERT_EQ(out.values.values.size(), 6u);
        for (double v : out.values.values)
            EXPECT_EQ(v, row.expected);
    }
}

// The same for profiles: samples of 32- and 64-bit integers and 64-bit floats give 64-bit float
// samples with every digit; float samples stay floats.
TEST(ImageArithmetic, ProfileSamplesWiderThanAFloatAreCombinedWithEveryDigit)
{
    struct Row {
        const char* name;
        LONG kind, bits;
        long double a, b;
        LONG code;
        double expected;
        LONG resultBits;
    };
    // The four wide rows differ by 1 or 2 at a magnitude where floats are further apart, so
    // operands rounded to float would give a wrong difference. The last row shows that 3 / 4 in
    // floats keeps 32-bit samples.
    const Row rows[] = {
        {"int32 30000001 - 30000000", 0, 32, 30000001, 30000000, 1, 1.0, 64},
        {"uint32 3e9 + 1 - 3e9", 1, 32, 3000000001.0L, 3000000000.0L, 1, 1.0, 64},
        {"int64 2^62 + 1 - 2^62", 0, 64, 4611686018427387905.0L, 4611686018427387904.0L, 1, 1.0, 64},
        {"float64 1e16 + 2 - 1e16", 2, 64, 10000000000000002.0L, 1e16L, 1, 2.0, 64},
        {"float32 3 / 4", 2, 32, 3, 4, 3, 0.75, 32},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        Arithmetic t(Strainex::CLSID_ImageArithmeticFilter);
        ASSERT_EQ(t.filter->put_Operation(row.code), S_OK);
        // Goes through both operands with one body: the feeder is held by pointer, so the push
        // reaches the real one, and input a is served before b.
        for (auto [feeder, value] : {std::pair{&t.a, row.a}, std::pair{&t.b, row.b}}) {
            ASSERT_EQ(feeder->sink->put_Mode(0), S_OK);
            auto frame = Create<Strainexin::IPatternFrame>(Strainexin::CLSID_PatternFrame);
            ATL::CComQIPtr<Strainexin::IPatternFrameSetup>(frame)->SetPattern(ProfileOf(row.kind, row.bits, value, 4));
            ASSERT_EQ(feeder->sink->PushFrame(frame, -1), S_OK);
            ASSERT_EQ(feeder->sink->Flush(), S_OK);
        }
        t.filter->Flush();
        t.snapshot->Flush();
        ATL::CComPtr<IUnknown> data;
        ASSERT_EQ(t.snapshot->GetData(&data), S_OK);
        ATL::CComQIPtr<Motifset::IRawPatternAcquisitionBuffer> buffer(data);
        ASSERT_TRUE(buffer);
        LONG count = 0, kind = 0, bits = 0;
        buffer->get_SampleCount(&count);
        buffer->get_SampleKind(&kind);
        buffer->get_BitsPerSample(&bits);
        ASSERT_EQ(count, 4);
        // The result is floating point for integer operands too. Its width is checked next, and
        // fatally, because it decides how the bytes below are read.
        EXPECT_EQ(kind, 2);
        ASSERT_EQ(bits, row.resultBits);
        void* samples = nullptr;
        buffer->GetSamples(&samples);
        for (LONG i = 0; i < count; ++i) {
            double v = 0;
            if (bits == 64)
                std::memcpy(&v, static_cast<BYTE*>(samples) + 8 * i, 8);
            else {
                float f = 0;
                std::memcpy(&f, static_cast<BYTE*>(samples) + 4 * i, 4);
                v = f;
            }
            EXPECT_EQ(v, row.expected) << i;
        }
    }
}

// One filter is kept for the four operations, so this also covers changing the code between
// frames. The operands are a 16-bit integer image and a float image.
TEST(ImageArithmetic, TheFourCodesOnImagesOfMixedPixelTypes)
{
    Arithmetic t(Strainex::CLSID_ImageArithmeticFilter);
    struct Case {
        LONG code;
        const char* name;
        std::function<double(double, double)> expected;
    };
    const Case cases[] = {{0, "add", [](double a, double b) { return a + b; }},
                          {1, "subtract", [](double a, double b) { return a - b; }},
                          {2, "multiply", [](double a, double b) { return a * b; }},
                          {3, "divide", [](double a, double b) { return b != 0 ? a / b : 0; }}};
    auto first = Image16(5, 4, 2);                                                    // 2 + x + 7 y
    // For example, at (3, 1) the operands are 2 + 3 + 7 = 12 and 1.5 - 1 = 0.5, so the quotient is
    // 24. Besides column 2 the divisor is also zero at (0, 0) and (4, 2), where a quotient of 0 is
    // expected as well.
    auto second = FloatImage(5, 4, [](LONG x, LONG y) { return x == 2 ? 0.0 : 0.5 * x - y; });   // a zero column
    LONG number = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_EQ(t.filter->put_Operation(c.code), S_OK);
        t.Push(t.a, first, number);
        // Both operands carry the same number and it goes up for each operation, so a pair cannot
        // be matched with frames of the previous one.
        t.Push(t.b, second, number);
        ++number;
        const Floats out = t.Last();
        ASSERT_EQ(out.width, 5);
        for (LONG y = 0; y < 4; ++y)
            for (LONG x = 0; x < 5; ++x) {
                const double b = x == 2 ? 0.0 : 0.5 * x - y;
                EXPECT_NEAR(out.at(x, y), c.expected(2 + x + 7 * y, b), 1e-5) << x << ", " << y;
            }
    }
    EXPECT_EQ(t.Received(), 4);
    // 4 is the first number past the valid codes. Reading back 3, the code of the last case, shows
    // that a rejected value leaves the setting alone.
    EXPECT_EQ(t.filter->put_Operation(4), E_INVALIDARG);
    LONG code = -1;
    t.filter->get_Operation(&code);
    EXPECT_EQ(code, 3);
}

// No operation is set here, so the results also rely on adding being the default.
TEST(ImageArithmetic, FramesArePairedByFrameNumber)
{
    Arithmetic t(Strainex::CLSID_ImageArithmeticFilter);
    // Input 0 runs three frames ahead; each frame of input 1 finds its partner.
    for (LONG n = 0; n < 3; ++n)
        t.Push(t.a, Filled(4, 4, n + 1), n);
    // The three frames wait: none has a partner yet, and no result is made from one input alone.
    EXPECT_EQ(t.Received(), 0);
    for (LONG n = 0; n < 3; ++n) {
        t.Push(t.b, Filled(4, 4, 10 * (n + 1)), n);
        EXPECT_EQ(t.Received(), n + 1);
        EXPECT_EQ(t.LastNumber(), n);
        // For n = 1 the partners are 2 and 20, which give 22. Pairing with the newest waiting
        // frame instead would give 3 + 20 = 23, so the value shows which frame was chosen.
        EXPECT_EQ(t.Last().at(1, 1), 11 * (n + 1));
    }
}

TEST(ImageArithmetic, AnInputThatSendsNoMoreFramesPairsAsTheLatest)
{
    Arithmetic t(Strainex::CLSID_ImageArithmeticFilter);
    ASSERT_EQ(t.filter->put_Operation(1), S_OK);
    // Frame number 0 never occurs on the other input, whose frames run from 5 to 7. Pairing by
    // equal number alone would therefore produce nothing.
    t.Push(t.b, Filled(3, 3, 1), 0);   // a background sent once
    for (LONG n = 5; n < 8; ++n) {
        t.Push(t.a, Filled(3, 3, n), n);
        EXPECT_EQ(t.LastNumber(), n);
        // The background of 1 is subtracted from each new frame, so frame 5 gives 4. The result
        // takes the number of the new frame and not the background's.
        EXPECT_EQ(t.Last().at(0, 0), n - 1);
    }
    EXPECT_EQ(t.Received(), 3);
}

// Both inputs still (an opened image on one, a blur of it on the other): a new frame of one input
// alone (the blur computed again after its sigma changed) pairs with the other input's newest,
// its source's last frame, whichever of the first two frames came first.
TEST(ImageArithmetic, ANewFrameOfOneInputPairsWithTheOthersStillFrameWhicheverCameFirstBefore)
{
    // The loop swaps just the order of the first two pushes. The expected values are the same both
    // times, since the operands follow the pins and not the order of arrival.
    for (const bool secondFirst : {false, true}) {
        SCOPED_TRACE(secondFirst ? "input 1 first" : "input 0 first");
        Arithmetic t(Strainex::CLSID_ImageArithmeticFilter);
        // Both senders are marked as still before their first frame, so the mark is already in
        // place when the filter has to choose a partner.
        ASSERT_EQ(PipelineStandIn::SetStill(t.a.sink, true), S_OK);
        ASSERT_EQ(PipelineStandIn::SetStill(t.b.sink, true), S_OK);
        ASSERT_EQ(t.filter->put_Operation(1), S_OK);
        if (secondFirst) {
            t.Push(t.b, Filled(3, 3, 1), 0);
            t.Push(t.a, Filled(3, 3, 10), 0);
        } else {
            t.Push(t.a, Filled(3, 3, 10), 0);
            t.Push(t.b, Filled(3, 3, 1), 0);
        }
        ASSERT_EQ(t.Received(), 1);
        EXPECT_EQ(t.Last().at(0, 0), 9);
        // This frame repeats number 0, so the number alone does not tell it from the earlier one.
        // Input 0 contributes its 10 once more, giving 10 - 4 = 6.
        t.Push(t.b, Filled(3, 3, 4), 0);   // input 1 again, input 0 sends nothing new
        ASSERT_EQ(t.Received(), 2);
        EXPECT_EQ(t.Last().at(0, 0), 6);
        // Expected is 20 - 4 = 16. A result of 19 would mean that the older frame of input 1 had
        // been used again.
        t.Push(t.a, Filled(3, 3, 20), 0);   // and the other way round
        ASSERT_EQ(t.Received(), 3);
        EXPECT_EQ(t.Last().at(0, 0), 16);
    }
}

TEST(ImageArithmetic, AScalarStandsForTheUnconnectedOperand)
{
    Arithmetic t(Strainex::CLSID_ImageArithmeticFilter);
    struct Case {
        const char* name;
        // operand is the side that the scalar takes: with 1 the image is on the left (6 / 4 =
        // 1.5), with 0 it is on the right (10 - 6 = 4).
        LONG code, operand;
        double scalar;
        double expected;   // for an input pixel of 6
    };
    const Case cases[] = {{"divide by 4", 3, 1, 4, 1.5}, {"10 minus the image", 1, 0, 10, 4}, {"divide by 0", 3, 1, 0, 0}};
    LONG number = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_EQ(t.filter->put_Operation(c.code), S_OK);
        ASSERT_EQ(t.filter->SetScalar(c.scalar, c.operand), S_OK);
        // The frame goes to the input that the scalar does not stand for; the other input receives
        // nothing in this round.
        t.Push(c.operand == 1 ? t.a : t.b, Filled(2, 2, 6), number++);
        EXPECT_EQ(t.Last().at(1, 0), c.expected);
    }
    // A NaN is refused as a scalar, and so is 2 as an operand, since the valid indexes are 0 and
    // 1.
    EXPECT_EQ(t.filter->SetScalar(std::nan(""), 1), E_INVALIDARG);
    EXPECT_EQ(t.filter->SetScalar(1, 2), E_INVALIDARG);
}

TEST(ImageArithmetic, ADisabledFilterPassesInputZeroUnchanged)
{
    Arithmetic t(Strainex::CLSID_ImageArithmeticFilter);
    ASSERT_EQ(t.filter->put_Enabled(VARIANT_FALSE), S_OK);
    auto image = Image16(4, 3, 9);
    // Input 1 is served first on purpose: its frame must not come out, so the count after both
    // pushes has to be 1.
    t.Push(t.b, Filled(4, 3, 1), 0);
    t.Push(t.a, image, 0);
    EXPECT_EQ(t.Received(), 1);
    // Compares the image objects and not their pixels: a disabled filter hands on the very image
    // it received, with no copy and no conversion to float.
    EXPECT_EQ(LastImage(t.snapshot).p, image.p);
}

TEST(ImageArithmetic, ProfilesOfEqualLengthAreCombinedSampleBySample)
{
    Arithmetic t(Strainex::CLSID_ImageArithmeticFilter);
    ASSERT_EQ(t.filter->put_Operation(3), S_OK);
    auto push = [](Feeder& feeder, const std::vector<float>& values) {
        ASSERT_EQ(feeder.sink->put_Mode(0), S_OK);
        auto frame = Create<Strainexin::IPatternFrame>(Strainexin::CLSID_PatternFrame);
        ATL::CComQIPtr<Strainexin::IPatternFrameSetup>(frame)->SetPattern(ProfileBuffer(values));
        ASSERT_EQ(feeder.sink->PushFrame(frame, -1), S_OK);
        ASSERT_EQ(feeder.sink->Flush(), S_OK);
    };
    // The sample pairs give 2 / 1 = 2, 9 / 3 = 3, 4 / 0, which counts as 0, and 1 / 4 = 0.25.
    push(t.a, {2, 9, 4, 1});
    push(t.b, {1, 3, 0, 4});
    t.filter->Flush();
    t.snapshot->Flush();
    ATL::CComPtr<IUnknown> data;
    ASSERT_EQ(t.snapshot->GetData(&data), S_OK);
    ATL::CComQIPtr<Motifset::IRawPatternAcquisitionBuffer> buffer(data);
    ASSERT_TRUE(buffer);
    LONG count = 0, kind = 0, bits = 0;
    buffer->get_SampleCount(&count);
    buffer->get_SampleKind(&kind);
    buffer->get_BitsPerSample(&bits);
    ASSERT_EQ(count, 4);
    // Packs kind and width into one number, so a single comparison asks for floating point and 32
    // bits together.
    EXPECT_EQ(kind * 256 + bits, 2 * 256 + 32);
    void* samples = nullptr;
    buffer->GetSamples(&samples);
    const float* v = static_cast<const float*>(samples);
    EXPECT_EQ(v[0], 2.0f);
    EXPECT_EQ(v[1], 3.0f);
    EXPECT_EQ(v[2], 0.0f);   // zero divisor
    EXPECT_EQ(v[3], 0.25f);
    // Profiles of different lengths are not combined.
    push(t.a, {1, 2, 3});
    // Three samples against two: the count stays at the 1 of the first pair, so nothing was passed
    // on for this one.
    push(t.b, {1, 2});
    t.filter->Flush();
    t.snapshot->Flush();
    EXPECT_EQ(t.Received(), 1);
}

TEST(ImageSum, SumsTheLatestFrameOfEveryConnectedInput)
{
    MtaScope mta;
    auto sum = Create<Strainex::IImageSumFilter>(Strainex::CLSID_ImageSumFilter);
    ATL::CComPtr<Flumen::IPipelinePins> pins;
    ASSERT_EQ(sum->get_Inputs(&pins), S_OK);
    // The sum has to be given its input pins before they can be fetched and connected; the new
    // ones are then reached as indexes 0 to 2.
    ASSERT_EQ(pins->Add(3), S_OK);
    Feeder feeders[3];
    for (LONG i = 0; i < 3; ++i)
        ASSERT_EQ(PinAt(pins, i)->Connect(feeders[i].source), S_OK);
    auto snapshot = Create<Conduvia::IRetainedDataFilter>(Conduvia::CLSID_RetainedDataFilter);
    Link(snapshot.p, OutputOf(sum.p));
    // Same order as in TwoInputs::Push: the sum has to be done before the snapshot is waited for.
    auto settle = [&] {
        sum->Flush();
        snapshot->Flush();
    };
    feeders[0].Push(Filled(4, 2, 1));
    feeders[1].Push(Image16(4, 2, 0));
    settle();
    LONG received = -1;
    snapshot->get_ReceivedFrames(&received);
    EXPECT_EQ(received, 0);   // the third input has not delivered yet
    feeders[2].Push(Filled(4, 2, 100));
    settle();
    Floats out = ReadFloats(LastImage(snapshot));
    // At (3, 1) the 16-bit image holds 0 + 3 + 7 = 10, so the sum is 1 + 10 + 100 = 111. The next
    // push replaces the 100 with 200 and gives 211.
    EXPECT_EQ(out.at(3, 1), 1 + 3 + 7 + 100);
    feeders[2].Push(Filled(4, 2, 200));   // a new frame on one input: the others' latest stay
    settle();
    out = ReadFloats(LastImage(snapshot));
    EXPECT_EQ(out.at(3, 1), 1 + 3 + 7 + 200);
    // Feeder 2 sent 200 last. If its pin still counted, the final sum would be 211 and not 5 + 6 =
    // 11.
    ASSERT_EQ(pins->Remove(2), S_OK);   // removed pins no longer count
    feeders[0].Push(Filled(4, 2, 5));
    feeders[1].Push(Filled(4, 2, 6));
    settle();
    out = ReadFloats(LastImage(snapshot));
    EXPECT_EQ(out.at(0, 0), 11);
}

// Summed counting frames: inputs whose values a float does not hold (32- and 64-bit integers
// at 2^24 + 1, 3e9 and the limits of their type, 64-bit floats) are added with every digit into
// 64-bit floats; inputs a float holds still give 32-bit floats. The expected sums are written out.
TEST(ImageSum, InputsWiderThanAFloatAreAddedWithEveryDigit)
{
    struct Input {
        LONG encoding, bits;
        long double value;
    };
    struct Row {
        const char* name;
        std::vector<Input> inputs;
        double expected;
        LONG bits;
    };
    // Three times 2^24 + 1 is 50331651, while operands rounded to float would give 50331648. The
    // rows with 2^31 - 1 and -2^31 go past the range of int32, so the sum cannot be kept in the
    // input type. One wide input is enough for a 64-bit result, as uint32 with uint16 shows; two
    // uint16 stay at 32 bits.
    const Row rows[] = {
        {"int32 30000001 + 30000000", {{1, 32, 30000001}, {1, 32, 30000000}}, 60000001.0, 64},
        {"int32 2^24 + 1, three times", {{1, 32, 16777217}, {1, 32, 16777217}, {1, 32, 16777217}}, 50331651.0, 64},
        {"int32 2^31 - 1 + 2^31 - 1", {{1, 32, 2147483647}, {1, 32, 2147483647}}, 4294967294.0, 64},
        {"int32 -2^31 + -2^31", {{1, 32, -2147483648.0L}, {1, 32, -2147483648.0L}}, -4294967296.0, 64},
        {"uint32 3e9 + 1 and 1e9", {{0, 32, 3000000001.0L}, {0, 32, 1000000000}}, 4000000001.0, 64},
        {"uint32 2^32 - 1 and uint16 1", {{0, 32, 4294967295.0L}, {0, 16, 1}}, 4294967296.0, 64},
        {"int64 2^62 + 1 and -2^62", {{1, 64, 4611686018427387905.0L}, {1, 64, -4611686018427387904.0L}}, 1.0, 64},
        {"uint64 2^64 - 1 and int64 -2^63 + 1", {{0, 64, 18446744073709551615.0L}, {1, 64, -9223372036854775807.0L}}, 9223372036854775808.0, 64},
        {"float64 1e16 and float32 2", {{2, 64, 1e16L}, {2, 32, 2}}, 10000000000000002.0, 64},
        {"uint16 65535 + 65535", {{0, 16, 65535}, {0, 16, 65535}}, 131070.0, 32},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        MtaScope mta;
        auto sum = Create<Strainex::IImageSumFilter>(Strainex::CLSID_ImageSumFilter);
        ATL::CComPtr<Flumen::IPipelinePins> pins;
        ASSERT_EQ(sum->get_Inputs(&pins), S_OK);
        const LONG n = static_cast<LONG>(row.inputs.size());
        ASSERT_EQ(pins->Add(n), S_OK);
        std::vector<Feeder> feeders(row.inputs.size());
        for (LONG i = 0; i < n; ++i)
            ASSERT_EQ(PinAt(pins, i)->Connect(feeders[static_cast<size_t>(i)].source), S_OK);
        auto snapshot = Create<Conduvia::IRetainedDataFilter>(Conduvia::CLSID_RetainedDataFilter);
        Link(snapshot.p, OutputOf(sum.p));
        // The inputs of a row may differ in type, so each image is packed with its own encoding
        // and width. A sum comes out once the last of them has delivered.
        for (LONG i = 0; i < n; ++i) {
            const Input& in = row.inputs[static_cast<size_t>(i)];
            feeders[static_cast<size_t>(i)].Push(
                PackedImage(3, 2, in.bits, in.encoding, [&](LONG, LONG, BYTE* pixel) { StoreValue(in.encoding, in.bits, in.value, pixel); }));
        }
        sum->Flush();
        snapshot->Flush();
        const Reals out = ReadReals(LastImage(snapshot));
        EXPECT_EQ(out.bits, row.bits);
        ASSERT_EQ(out.values.values.size(), 6u);
        for (double v : out.values.values)
            EXPECT_EQ(v, row.expected);
    }
}

namespace {

// A smooth periodic phase and its exact gradient on a size × size grid.
struct Phase {
    // The waves below fit a whole number of times into this size, so the phase runs on without a
    // step from one edge to the opposite one. Other sizes keep that property, because the
    // functions divide by it.
    LONG size = 64;
    double value(LONG x, LONG y) const
    {
        // Two waves across times three down, plus a weaker diagonal wave that depends on x + y, so
        // the phase is not a mere product of a function of x and one of y.
        return std::sin(2 * kPi * 2 * x / size) * std::cos(2 * kPi * 3 * y / size) + 0.5 * std::cos(2 * kPi * (x + y) / size);
    }
    // The derivative by x in units of one pixel, hence the factor 2 pi * 2 / size from the inner
    // function. The diagonal wave adds the same term to dx and dy.
    double dx(LONG x, LONG y) const
    {
        return 2 * kPi * 2 / size * std::cos(2 * kPi * 2 * x / size) * std::cos(2 * kPi * 3 * y / size) -
               0.5 * 2 * kPi / size * std::sin(2 * kPi * (x + y) / size);
    }
    double dy(LONG x, LONG y) const
    {
        return -2 * kPi * 3 / size * std::sin(2 * kPi * 2 * x / size) * std::sin(2 * kPi * 3 * y / size) -
               0.5 * 2 * kPi / size * std::sin(2 * kPi * (x + y) / size);
    }
};

// The correlation coefficient of two lists, between -1 and 1. It ignores an offset and a positive
// scale, so it compares shape and not height. b needs at least as many values as a. A constant
// list gives 0 / 0, and the NaN then fails a comparison with EXPECT_GT.
double Correlation(const std::vector<double>& a, const std::vector<double>& b)
{
    double ma = 0, mb = 0;
    for (size_t i = 0; i < a.size(); ++i) {
        ma += a[i];
        mb += b[i];
    }
    ma /= static_cast<double>(a.size());
    mb /= static_cast<double>(b.size());
    double ab = 0, aa = 0, bb = 0;
    for (size_t i = 0; i < a.size(); ++i) {
        ab += (a[i] - ma) * (b[i] - mb);
        aa += (a[i] - ma) * (a[i] - ma);
        bb += (b[i] - mb) * (b[i] - mb);
    }
    return ab / std::sqrt(aa * bb);
}

} // namespace

TEST(SurfaceReconstruction, TheIntegratedImageOfAPhaseGradientIsThePhase)
{
    TwoInputs<Strainex::ISurfaceReconstructionFilter> t(Strainex::CLSID_SurfaceReconstructionFilter);
    const Phase phase;
    const LONG n = phase.size;
    // Filled row by row, since Correlation compares by index and the order has to match that of
    // the result's pixels.
    std::vector<double> truth;
    for (LONG y = 0; y < n; ++y)
        for (LONG x = 0; x < n; ++x)
            truth.push_back(phase.value(x, y));
    struct Case {
        const char* name;
        float angle;
    };
    LONG number = 0;
    // The angles are in radians. -2 is more than a quarter turn, so its cosine is negative and a
    // wrong sign in the rotation shows up.
    for (const Case c : {Case{"no rotation", 0.0f}, Case{"detector rotated by 0.7", 0.7f}, Case{"by -2", -2.0f}}) {
        SCOPED_TRACE(c.name);
        ASSERT_EQ(t.filter->put_Angle(c.angle), S_OK);
        // The detector sees the gradient rotated by -angle; the filter turns it back.
        const double co = std::cos(c.angle), si = std::sin(c.angle);
        // Turning the pair by +angle gives co * gx - si * gy = (co^2 + si^2) * dx = dx, and dy in
        // the same way, so the filter should recover the plain gradient for each angle.
        auto gx = FloatImage(n, n, [&](LONG x, LONG y) { return co * phase.dx(x, y) + si * phase.dy(x, y); });
        auto gy = FloatImage(n, n, [&](LONG x, LONG y) { return -si * phase.dx(x, y) + co * phase.dy(x, y); });
        t.Push(t.a, gx, number);
        t.Push(t.b, gy, number);
        ++number;
        const Floats out = t.Last();
        ASSERT_EQ(out.width, n);
        EXPECT_GT(Correlation(out.values, truth), 0.99);
        double mean = 0;
        for (double v : out.values)
            mean += v;
        // A gradient leaves the constant of its integral open, and the correlation above cannot
        // see an offset. This check settles it: the result has to be centred on zero.
        EXPECT_NEAR(mean / static_cast<double>(out.values.size()), 0, 1e-4);
    }
}

TEST(SurfaceReconstruction, TheDifferentiatedImageIsTheDivergence)
{
    TwoInputs<Strainex::ISurfaceReconstructionFilter> t(Strainex::CLSID_SurfaceReconstructionFilter);
    ASSERT_EQ(t.filter->put_Integrate(VARIANT_FALSE), S_OK);
    // Starts with the opposite of the expected value, so a getter that wrote nothing would be
    // noticed.
    VARIANT_BOOL on = VARIANT_TRUE;
    t.filter->get_Integrate(&on);
    EXPECT_EQ(on, VARIANT_FALSE);
    // gx = x^2, gy = 3 y: divergence 2 x + 3 inside.
    t.Push(t.a, FloatImage(8, 6, [](LONG x, LONG) { return x * x; }), 0);
    t.Push(t.b, FloatImage(8, 6, [](LONG, LONG y) { return 3.0 * y; }), 0);
    const Floats out = t.Last();
    // The outermost pixels are left out because they lack a neighbour on one side. Inside, a
    // central difference of x^2 is exact: at x = 3 it is (16 - 4) / 2 = 6, which gives 9 with the
    // 3 from gy. A one-sided difference would be off by 1.
    for (LONG y = 1; y < 5; ++y)
        for (LONG x = 1; x < 7; ++x)
            EXPECT_NEAR(out.at(x, y), 2 * x + 3, 1e-5);
    EXPECT_EQ(t.filter->put_Angle(std::nanf("")), E_INVALIDARG);
}

TEST(Dpc, TheComplexImageIsXPlusIYRotatedByTheAngle)
{
    TwoInputs<Strainex::IDpcFilter> t(Strainex::CLSID_DpcFilter);
    // 0.5 is held exactly by a float, so the value read back can be compared for equality.
    const float angle = 0.5f;
    ASSERT_EQ(t.filter->put_Angle(angle), S_OK);
    float kept = 0;
    t.filter->get_Angle(&kept);
    EXPECT_EQ(kept, angle);
    // Both components carry number 4, and the complex image is expected to keep it.
    t.Push(t.a, FloatImage(3, 2, [](LONG x, LONG) { return x + 1.0; }), 4);
    t.Push(t.b, FloatImage(3, 2, [](LONG, LONG y) { return y - 0.5; }), 4);
    const Complexes out = ReadComplexes(LastImage(t.snapshot));
    ASSERT_EQ(out.width, 3);
    EXPECT_EQ(t.LastNumber(), 4);
    for (LONG y = 0; y < 2; ++y)
        for (LONG x = 0; x < 3; ++x) {
            // Multiplying by a complex number of length 1 turns the pixel without changing its
            // magnitude. At (0, 0), 1 - 0.5i turned by 0.5 becomes about 1.117 + 0.041i.
            const std::complex<double> expected = std::complex<double>(x + 1.0, y - 0.5) * std::polar(1.0, static_cast<double>(angle));
            EXPECT_NEAR(std::abs(out.at(x, y) - expected), 0, 1e-5);
        }
    EXPECT_EQ(t.filter->put_Angle(std::numeric_limits<float>::infinity()), E_INVALIDARG);
}

// Every pixel type of the data model through the filters that combine images: real pixels are
// combined (the arithmetic adding a scalar 0 and the sum of one input give each frame's values back
// as floats, a DPC and a surface reconstruction of two such frames give an image), every other
// type is refused with a reason naming its pixels, and nothing is passed on.
TEST(Combining, EveryPixelTypeIsCombinedOrRefusedWithTheReason)
{
    using namespace PixelKinds;
    enum class Op { ArithmeticWithScalar, Sum, Dpc, SurfaceReconstruction };
    const std::pair<Op, const char*> ops[] = {{Op::ArithmeticWithScalar, "arithmetic with a scalar"},
                                              {Op::Sum, "image sum"},
                                              {Op::Dpc, "DPC"},
                                              {Op::SurfaceReconstruction, "surface reconstruction"}};
    constexpr LONG W = 6, H = 4;
    // Runs each filter with each pixel type. op is a structured binding, which a C++17 lambda
    // cannot capture directly, so the lambda below takes a copy under the same name.
    for (const auto& [op, opName] : ops) {
        for (const Kind& kind : AllKinds()) {
            SCOPED_TRACE(testing::Message() << opName << ", " << kind.name);
            // Each row on its own: a failed row ends only itself.
            [&, op = op] {
            MtaScope mta;
            ATL::CComPtr<IUnknown> filter;
            ATL::CComPtr<Flumen::IPipelinePins> pins;
            ATL::CComPtr<Flumen::IPipelineSource> output;
            std::function<void()> flush;
            // Brings four filter types down to the same few variables, so the rest of a row need
            // not know which one it has. The flush function holds a copy of the smart pointer and
            // keeps the filter alive. A failed assertion in here leaves just this lambda, which is
            // why the results are checked again below.
            const auto take = [&](auto typed) {
                ASSERT_EQ(typed->get_Inputs(&pins), S_OK);
                output = OutputOf(typed.p);
                flush = [typed] { typed->Flush(); };
                filter = typed;
            };
            if (op == Op::ArithmeticWithScalar) {
                auto arithmetic = Create<Strainex::IImageArithmeticFilter>(Strainex::CLSID_ImageArithmeticFilter);
                // Adding 0 leaves the values as they are, so the arithmetic can be checked against
                // the input pixels just like a sum over one input.
                ASSERT_EQ(arithmetic->SetScalar(0.0, 1), S_OK);
                take(arithmetic);
            } else if (op == Op::Sum) {
                take(Create<Strainex::IImageSumFilter>(Strainex::CLSID_ImageSumFilter));
                // Has to follow take, which fetches the pins that are extended here.
                ASSERT_EQ(pins->Add(1), S_OK);
            } else if (op == Op::Dpc) {
                take(Create<Strainex::IDpcFilter>(Strainex::CLSID_DpcFilter));
            } else {
                take(Create<Strainex::ISurfaceReconstructionFilter>(Strainex::CLSID_SurfaceReconstructionFilter));
            }
            ASSERT_TRUE(pins && output && flush);
            // Subscribed before the first push, since a refusal raised earlier would not reach the
            // sink.
            Advised refusals(filter, __uuidof(Strainex::IFrameRefusalEvents));
            const bool pair = op == Op::Dpc || op == Op::SurfaceReconstruction;
            Feeder x, y;
            ASSERT_EQ(PinAt(pins, 0)->Connect(x.source), S_OK);
            if (pair) {
                ASSERT_EQ(PinAt(pins, 1)->Connect(y.source), S_OK);
            }
            auto snapshot = Create<Conduvia::IRetainedDataFilter>(Conduvia::CLSID_RetainedDataFilter);
            Link(snapshot.p, output.p);
            const auto image = MakeImage(kind, W, H);
            x.Push(image);
            if (pair)
                y.Push(image);
            flush();
            snapshot->Flush();
            LONG received = -1;
            snapshot->get_ReceivedFrames(&received);
            // Types that are not numeric, or hold more than one component per pixel, have to be
            // refused: no frame comes out and the reason names the pixels. The return ends this
            // row.
            if (!kind.numeric() || !kind.scalar()) {
                EXPECT_EQ(received, 0) << "nothing is combined";
                ExpectRefusalNaming(*refusals.sink, kind);
                return;
            }
            EXPECT_TRUE(Reasons(*refusals.sink).empty());
            ASSERT_GE(received, 1) << "the frames are combined";
            // For the two-input filters it is enough here that an image came out; their values are
            // compared in their own tests above.
            if (pair)
                return;
            const Reals reals = ReadReals(LastImage(snapshot));
            const Floats& out = reals.values;
            ASSERT_EQ(out.width, W);
            ASSERT_EQ(out.height, H);
            // Every value exactly, in 64-bit floats where a float does not hold it.
            const bool wide = kind.bits >= 32 && !(kind.encoding == 2 && kind.bits == 32);
            EXPECT_EQ(reals.bits, wide ? 64 : 32);
            for (LONG j = 0; j < H; ++j)
                for (LONG i = 0; i < W; ++i) {
                    // Exact equality is asked for, since neither the scalar 0 nor a sum over one
                    // input may change a value.
                    EXPECT_EQ(out.at(i, j), ComponentOf(kind, image, i, j, 0)) << i << ", " << j;
                }
            }();
        }
    }
}

// Frames of real pixels that do not fit together give nothing, and say why: images of two sizes
// (the arithmetic, the sum, the DPC), components narrower than two pixels (the DPC), a profile
// paired with an image or two profiles of other lengths (the arithmetic). The same pair again says
// nothing more; a pair that fits is combined and a misfit after it is told again.
TEST(Combining, FramesThatDoNotFitAreRefusedWithTheReasonOncePerRun)
{
    MtaScope mta;
    {
        SCOPED_TRACE("arithmetic, two sizes");
        Arithmetic t(Strainex::CLSID_ImageArithmeticFilter);
        Advised refusals(t.filter, __uuidof(Strainex::IFrameRefusalEvents));
        t.Push(t.a, Filled(5, 4, 1), 1);
        t.Push(t.b, Filled(4, 4, 2), 1);
        // The sizes 5 x 4 and 4 x 4 have been reported already, so this frame must not add a
        // second reason.
        t.Push(t.a, Filled(5, 4, 1), 2);   // the same misfit again
        EXPECT_EQ(t.Received(), 0);
        auto reasons = PixelKinds::Reasons(*refusals.sink);
        ASSERT_EQ(reasons.size(), 1u);
        // The sizes are named in the order of the pins, input 0 first.
        EXPECT_NE(reasons[0].find(L"images of one size; these are 5 x 4 and 4 x 4 pixels"), std::wstring::npos);
        t.Push(t.b, Filled(5, 4, 2), 2);   // fits: combined
        EXPECT_EQ(t.Received(), 1);
        // The combined pair in between ended the run of misfits, so the same sizes are reported
        // once more. The sink keeps the earlier reason, which makes two.
        t.Push(t.b, Filled(4, 4, 2), 3);   // a misfit after it: told again
        EXPECT_EQ(PixelKinds::Reasons(*refusals.sink).size(), 2u);
    }
    {
        SCOPED_TRACE("arithmetic, a profile and an image; profiles of two lengths");
        Arithmetic t(Strainex::CLSID_ImageArithmeticFilter);
        Advised refusals(t.filter, __uuidof(Strainex::IFrameRefusalEvents));
        PushProfile(t.a, {1, 2, 3});
        // The image has three pixels and the profile three samples, so the refusal must come from
        // mixing the two forms and not from a difference in length. This push also flushes the
        // filter and the snapshot for the profile before it.
        t.Push(t.b, Filled(3, 1, 2), 0);
        auto reasons = PixelKinds::Reasons(*refusals.sink);
        ASSERT_EQ(reasons.size(), 1u);
        EXPECT_NE(reasons[0].find(L"not a profile and an image"), std::wstring::npos);
        // Input 0 still holds its profile of three samples. The misfit is of another sort than the
        // one before, so it is reported although no pair was combined in between.
        PushProfile(t.b, {1, 2});
        t.filter->Flush();
        t.snapshot->Flush();
        reasons = PixelKinds::Reasons(*refusals.sink);
        ASSERT_EQ(reasons.size(), 2u);
        EXPECT_NE(reasons[1].find(L"profiles of one length; these have 3 and 2 samples"), std::wstring::npos);
        EXPECT_EQ(t.Received(), 0);
    }
    {
        SCOPED_TRACE("DPC, two sizes; one pixel wide");
        TwoInputs<Strainex::IDpcFilter> t(Strainex::CLSID_DpcFilter);
        Advised refusals(t.filter, __uuidof(Strainex::IFrameRefusalEvents));
        t.Push(t.a, Filled(4, 4, 1), 1);
        t.Push(t.b, Filled(4, 3, 1), 1);
        // These two have the same size, so they pass the first rule and fail the second, being one
        // pixel wide. Exactly two reasons are expected, so the moment when one input is already at
        // frame 2 and the other still at frame 1 must not add a third.
        t.Push(t.a, Filled(1, 5, 1), 2);
        t.Push(t.b, Filled(1, 5, 1), 2);
        const auto reasons = PixelKinds::Reasons(*refusals.sink);
        ASSERT_EQ(reasons.size(), 2u);
        EXPECT_NE(reasons[0].find(L"The DPC takes X and Y components of one size; these are 4 x 4 and 4 x 3 pixels"), std::wstring::npos);
        EXPECT_NE(reasons[1].find(L"The DPC needs components of 2 x 2 pixels or more; these are 1 x 5"), std::wstring::npos);
        EXPECT_EQ(t.Received(), 0);
    }
    {
        SCOPED_TRACE("sum, two sizes");
        auto sum = Create<Strainex::IImageSumFilter>(Strainex::CLSID_ImageSumFilter);
        Advised refusals(sum, __uuidof(Strainex::IFrameRefusalEvents));
        ATL::CComPtr<Flumen::IPipelinePins> pins;
        ASSERT_EQ(sum->get_Inputs(&pins), S_OK);
        ASSERT_EQ(pins->Add(2), S_OK);
        Feeder feeders[2];
        for (LONG i = 0; i < 2; ++i)
            ASSERT_EQ(PinAt(pins, i)->Connect(feeders[i].source), S_OK);
        feeders[0].Push(Filled(4, 2, 1));
        feeders[1].Push(Filled(2, 4, 1));
        // No snapshot is linked here, since just the reason is checked; flushing the sum is enough
        // to have both frames handled.
        sum->Flush();
        const auto reasons = PixelKinds::Reasons(*refusals.sink);
        ASSERT_EQ(reasons.size(), 1u);
        EXPECT_NE(reasons[0].find(L"The image sum adds images of one size; these are 4 x 2 and 2 x 4 pixels"), std::wstring::npos);
    }
}

} // namespace PipelineTests

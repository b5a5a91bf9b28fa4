// The camera acquisition settings, the duration lines and the metadata fixes.
#include "CameraAcquisitionTestSupport.h"

#include <cmath>
#include <sstream>

namespace CameraSettingsTests {

using namespace CameraAcquisitionTestSupport;
namespace Basic = Qyr::Prismo::Tasks::Basic;
namespace Unmanaged = Qyr::Prismo::Tasks::Basic::Unmanaged;
using Qyr::Prismo::Unmanaged::ImageMetadata;
using Qyr::Prismo::Unmanaged::MicroscopeImage;

// Handed to the logging functions under test as the origin of their lines; the assertions here
// compare only the text of a line.
const std::wstring Source = L"Prismo_Algorithms.AcquireCameraImage";

// Goes through operator<< on a narrow stream, so the tests pin the exact printed form, including
// the narrowing of the wide camera name.
std::string Text(const CameraAcquisitionSettings& settings)
{
    std::ostringstream stream;
    stream << settings;
    return stream.str();
}

TEST(CameraAcquisitionSettings, DefaultsPrintAsOneLine)
{
    // The adjacent literals join into one string without line breaks. The sub-frame count and
    // correlated double sampling are settings too, but the printed form leaves them out.
    EXPECT_EQ(Text(CameraAcquisitionSettings(L"X")),
              "{ CameraName=\"X\", PixelBinning=(1, 1), ExposureTime=0.1, ReadoutArea=(0, 0, 4096, 4096), "
              "CorrectionMode=Prismo::Tasks::Basic::Unmanaged::CameraCorrectionMode::DarkAndGain, "
              "Shutter=Prismo::Tasks::Basic::Unmanaged::CameraShutter::None, ElectronCounting=false, "
              "AlignIntegratedImage=false, UnblankBeamBeforeAcquisition=true, BlankBeamAfterAcquisition=false, Gain=1, "
              "SettlingTimeForInsert=0 }");
}

TEST(CameraAcquisitionSettings, ChangedFieldsPrintInOrderAndCopiesKeepThem)
{
    // U+0141 is 0x0141, whose low byte 0x41 is 'A', so the name prints as CamA.
    CameraAcquisitionSettings settings(L"Cam\u0141");   // a character above 0xFF keeps its low byte
    settings.PixelBinning({2, 4});
    settings.ExposureTime(1.5);
    settings.ReadoutArea({10, 20, 522, 532});
    settings.CorrectionMode(Unmanaged::CameraCorrectionMode::Dark);
    settings.Shutter(Unmanaged::CameraShutter::PreAndPostSpecimen);
    settings.ElectronCounting(true);
    settings.AlignIntegratedImage(true);
    settings.UnblankBeamBeforeAcquisition(false);
    settings.BlankBeamAfterAcquisition(true);
    settings.Gain(2.25);
    // A negative settling time is stored and printed as it stands, with no clamping to 0.
    settings.SettlingTimeForInsert(-3);
    // This field does not appear in the printed text, so it needs its own check on the copy below.
    settings.NumberOfCombinedSubFrames(7);
    const auto copy = settings;
    EXPECT_EQ(Text(copy), "{ CameraName=\"CamA\", PixelBinning=(2, 4), ExposureTime=1.5, ReadoutArea=(10, 20, 522, 532), "
                          "CorrectionMode=Prismo::Tasks::Basic::Unmanaged::CameraCorrectionMode::Dark, "
                          "Shutter=Prismo::Tasks::Basic::Unmanaged::CameraShutter::PreAndPostSpecimen, ElectronCounting=true, "
                          "AlignIntegratedImage=true, UnblankBeamBeforeAcquisition=false, BlankBeamAfterAcquisition=true, "
                          "Gain=2.25, SettlingTimeForInsert=-3 }");
    EXPECT_EQ(copy.NumberOfCombinedSubFrames(), 7);
}

// Every cast of a value outside its table raises the exception of its pair carrying the value.
TEST(CameraAcquisitionSettings, CastsRefuseValuesOutsideTheirTables)
{
    // The cast is held as a callable so that it runs inside the try block of the loop, not while
    // the table is being built.
    struct Case {
        const char* name;
        std::function<void()> cast;
        std::int32_t value;
        // The closing bracket in most entries ties the name to the end of the template list, where
        // the target stands. A string target has template arguments of its own, so there the bare
        // name is used.
        std::string typeName;   // a piece of the message naming the target
    };
    // Shutter values run from 0 to 3, so 4 is the first one past the end; the correction rows
    // probe both sides with 3 and -1. The two text rows show that ToString refuses unknown values
    // with the same kind of exception, with a string as the target type.
    const std::vector<Case> cases = {
        {"platform shutter 4", [] { Qyr::enum_cast<Unmanaged::CameraShutter>(static_cast<Kelvo::CameraShutter>(4)); }, 4, "Unmanaged::CameraShutter>"},
        {"task shutter 4", [] { Qyr::enum_cast<Kelvo::CameraShutter>(static_cast<Unmanaged::CameraShutter>(4)); }, 4, "Kelvo::CameraShutter>"},
        {"platform correction 3", [] { Qyr::enum_cast<Unmanaged::CameraCorrectionMode>(static_cast<Kelvo::CameraCorrectionMode>(3)); }, 3, "Unmanaged::CameraCorrectionMode>"},
        {"task correction -1", [] { Qyr::enum_cast<Kelvo::CameraCorrectionMode>(static_cast<Unmanaged::CameraCorrectionMode>(-1)); }, -1, "Kelvo::CameraCorrectionMode>"},
        {"shutter text 4", [] { Unmanaged::ToString(static_cast<Unmanaged::CameraShutter>(4)); }, 4, "basic_string"},
        {"correction text 3", [] { Unmanaged::ToString(static_cast<Unmanaged::CameraCorrectionMode>(3)); }, 3, "basic_string"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        try {
            c.cast();
            // Reached only when the cast returns normally. It records the failure without stopping
            // the loop, so the remaining rows still run.
            ADD_FAILURE() << "no exception";
        } catch (const Qyr::bad_enum_cast& e) {
            const std::string text = e.what();
            // The message ends with the value in parentheses and one more closing parenthesis:
            // "(4))" for 4, "(-1))" for -1.
            const std::string end = "(" + std::to_string(c.value) + "))";
            // rfind with position 0 can match only at the very start, which makes this a prefix
            // test.
            EXPECT_EQ(text.rfind("bad_enum_cast: enum_cast<", 0), 0u) << text;
            EXPECT_EQ(text.substr(text.size() - end.size()), end) << text;
            EXPECT_NE(text.find(c.typeName), std::string::npos) << text;
        }
    }
    // The exact pair and its value.
    try {
        Qyr::enum_cast<Unmanaged::CameraShutter>(static_cast<Kelvo::CameraShutter>(4));
    } catch (const Qyr::enum_cast_exception<Kelvo::CameraShutter, Unmanaged::CameraShutter>& e) {
        // The exception type names the source enum first and the target second, and Value() gives
        // the refused number without parsing the message.
        EXPECT_EQ(e.Value(), 4);
    }
    // Inside the tables every value keeps its number.
    for (int value = 0; value <= 3; ++value)
        EXPECT_EQ(static_cast<int>(Qyr::enum_cast<Unmanaged::CameraShutter>(static_cast<Kelvo::CameraShutter>(value))), value);
    // The text is the qualified name without the leading Qyr, the same form the settings print.
    EXPECT_EQ(Unmanaged::ToString(Unmanaged::CameraShutter::PostSpecimen), "Prismo::Tasks::Basic::Unmanaged::CameraShutter::PostSpecimen");
}

// Adds nothing to the shared fixture; it only gives these tests a suite name of their own.
class CreateSettingsTest : public CameraAcquisitionTest {};

TEST_F(CreateSettingsTest, ReadsTheCameraAndItsRevisedContext)
{
    auto& camera = AddCamera(L"Cam");
    Testing::TestContextValues present;
    present.binning = {2, 2};
    present.readoutArea = {0, 0, 2048, 2048};
    present.correctionMode = Kelvo::CameraCorrectionMode::Dark;
    present.combinedSubFrames = 5;
    present.correlatedDoubleSampling = true;
    camera.SetPresent(present);
    // The reviser changes only the readout area. Expecting 1024 below instead of 2048 proves that
    // the settings are read from the revised context, while the binning of (2, 2) shows that
    // untouched values survive the revision.
    camera.SetReviser([](Testing::TestContextValues& values) { values.readoutArea = {0, 0, 1024, 1024}; });
    // Exposure time and shutter are set on the camera itself, not in the context values.
    camera.SetExposureTime(0.25);
    camera.SetShutterValue(Kelvo::CameraShutter::PostSpecimen);

    const auto settings = Basic::CreateCameraAcquisitionSettings(L"Cam");
    EXPECT_EQ(settings.CameraName(), L"Cam");
    EXPECT_EQ(settings.PixelBinning(), (Qyr::Imaging::size_2d<int>{2, 2}));
    EXPECT_EQ(settings.ReadoutArea(), (Qyr::Imaging::rectangle<int>{0, 0, 1024, 1024}));
    EXPECT_DOUBLE_EQ(settings.ExposureTime(), 0.25);
    EXPECT_EQ(settings.Shutter(), Unmanaged::CameraShutter::PostSpecimen);
    EXPECT_EQ(settings.NumberOfCombinedSubFrames(), 5);
    EXPECT_TRUE(settings.CorrelatedDoubleSampling());
    // Nothing in the setup above supplies the blanking flags or the settling time, so they keep
    // the defaults of a newly constructed settings object.
    EXPECT_TRUE(settings.UnblankBeamBeforeAcquisition());
    EXPECT_FALSE(settings.BlankBeamAfterAcquisition());
    EXPECT_EQ(settings.SettlingTimeForInsert(), 0);
}

TEST_F(CreateSettingsTest, CorrectionModeCountingAndGain)
{
    // The first group of fields configures the test camera; correction, align and gain are the
    // expected results.
    struct Case {
        const char* name;
        bool screen;
        std::vector<Kelvo::CameraCorrectionMode> supported;
        Kelvo::CameraCorrectionMode present;
        bool alignSupported;
        bool counting;
        // The camera's own align flag, set opposite to the expected result in the rows that
        // support alignment, to show that it is not what decides.
        bool alignFlag;
        Unmanaged::CameraCorrectionMode correction;
        bool align;
        double gain;
    };
    using K = Kelvo::CameraCorrectionMode;
    using U = Unmanaged::CameraCorrectionMode;
    // DarkAndGain wins whenever the camera supports it, otherwise the present mode is kept.
    // Alignment is on exactly when it is supported and the camera is counting: with support, flag
    // true without counting gives false, and flag false with counting gives true. The last row
    // expects the gain to be taken over for a screen camera.
    const std::vector<Case> cases = {
        {"DarkAndGain supported", false, {K::None, K::DarkAndGain}, K::None, false, false, false, U::DarkAndGain, false, 1.0},
        {"DarkAndGain not supported", false, {K::None, K::Dark}, K::None, false, false, false, U::None, false, 1.0},
        {"align supported, not counting", false, {}, K::Dark, true, false, true, U::Dark, false, 1.0},
        {"align supported and counting", false, {}, K::Dark, true, true, false, U::Dark, true, 1.0},
        {"counting without align support", false, {}, K::Dark, false, true, true, U::Dark, false, 1.0},
        {"screen camera's gain", true, {K::DarkAndGain}, K::None, false, false, false, U::DarkAndGain, false, 1.75},
    };
    int index = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // The cameras of all rows pile up in one fixture, so each needs its own name, Cam0 to
        // Cam5, for the lookup to find the one just configured.
        const std::wstring name = L"Cam" + std::to_wstring(index++);
        auto& camera = AddCamera(name, c.screen);
        camera.SetSupportedCorrectionModes(c.supported);
        Testing::TestContextValues present;
        present.correctionMode = c.present;
        present.alignIntegratedImageSupported = c.alignSupported;
        present.electronCounting = c.counting;
        present.alignIntegratedImage = c.alignFlag;
        // Set in every row, so an expected gain of 1.0 means the camera's gain was ignored, not
        // that it was missing.
        present.gain = 1.75;
        camera.SetPresent(present);
        const auto settings = Basic::CreateCameraAcquisitionSettings(name);
        EXPECT_EQ(settings.CorrectionMode(), c.correction);
        EXPECT_EQ(settings.ElectronCounting(), c.counting);
        EXPECT_EQ(settings.AlignIntegratedImage(), c.align);
        EXPECT_DOUBLE_EQ(settings.Gain(), c.gain);
    }
}

TEST_F(CreateSettingsTest, FailuresPropagate)
{
    AddCamera(L"Cam").SetShutterValue(static_cast<Kelvo::CameraShutter>(4));
    using ShutterCastFailure = Qyr::enum_cast_exception<Kelvo::CameraShutter, Unmanaged::CameraShutter>;
    // The alias above is needed because the preprocessor would split the template arguments at
    // their comma and hand EXPECT_THROW too many arguments. The failed shutter cast reaches the
    // caller instead of being replaced by a default.
    EXPECT_THROW(Basic::CreateCameraAcquisitionSettings(L"Cam"), ShutterCastFailure);
    try {
        // No camera of this name was added, so the lookup itself fails, and its message quotes the
        // requested name.
        Basic::CreateCameraAcquisitionSettings(L"Other");
        ADD_FAILURE();
    } catch (const Kelvo::KelvoException& e) {
        EXPECT_STREQ(e.what(), "No camera detector available with the name 'Other'");
    }
}

// ---- durations ------------------------------------------------------------------------------------

class DurationTest : public CameraAcquisitionTest {};

TEST_F(DurationTest, UnitsStepUpAboveAThousand)
{
    // A unit is left only when the number is above 1000, so 1000 stays in ns and 1001 becomes
    // 1.001 us. 12345678 ns steps twice to 12.345678 ms and prints with six significant digits as
    // 12.3457. Seconds are the last unit, so 5000 s is not reduced further. The LL suffix keeps
    // the product, 5e12, out of 32-bit arithmetic.
    const std::vector<std::pair<long long, std::string>> cases = {
        {1000, "d: 1000 ns"}, {1001, "d: 1.001 us"}, {1500, "d: 1.5 us"}, {12345678, "d: 12.3457 ms"},
        {5000LL * 1000 * 1000 * 1000, "d: 5000 s"}, {0, "d: 0 ns"}};
    for (const auto& [nanoseconds, line] : cases) {
        // The function returns the same line it logs, so both are checked against one expectation.
        EXPECT_EQ(Basic::LogDuration(Source, "d: ", std::chrono::nanoseconds(nanoseconds)), line);
        EXPECT_TRUE(Logged(line)) << line;
    }
}

// ---- metadata fixes ---------------------------------------------------------------------------------

class MetadataFixTest : public CameraAcquisitionTest {
protected:
    // Every test starts with this one camera. The pointer only refers to the object AddCamera
    // returned and is never deleted here.
    MetadataFixTest() { camera_ = &AddCamera(L"Cam"); }

    // The raw image stays default-constructed, since these tests look only at the metadata.
    static MicroscopeImage ImageWith(const ImageMetadata& metadata) { return MicroscopeImage(Qyr::Prismo::Unmanaged::RawImage{}, metadata); }
    // The default index 0 selects the single detector added here; nullopt means no index, and 1 or
    // -1 point outside the list.
    static ImageMetadata WithImagingBinning(int x, int y, std::optional<std::int32_t> index = 0)
    {
        ImageMetadata metadata;
        auto detector = std::make_shared<Qyr::Tem::Kelvo::Types::ImagingDetector>();
        detector->Binning = {x, y};
        metadata.Detectors.push_back(detector);
        metadata.BinaryResult.DetectorIndex = index;
        return metadata;
    }
    // Builds a new image on each call, so one test can call it repeatedly without an earlier
    // result counting as already present. An empty return means the fix left the pixel size
    // absent.
    std::optional<Qyr::Tem::Kelvo::Types::Size2D<double>> FixPixelSize(const ImageMetadata& metadata)
    {
        auto image = ImageWith(metadata);
        Basic::FixMetadataPixelSize(image, Detector(L"Cam"), Instrument(), Source);
        return image.GetMetadata().BinaryResult.PixelSize;
    }

    Testing::TestCameraBase* camera_;
};

TEST_F(MetadataFixTest, ImagingPixelSizeUsesFactorAndBinning)
{
    camera_->SetPixelSize({1.4e-5, 1.4e-5});
    camera_->SetPositionFactor(1.0);
    // The arguments are the nominal value, the calibrated value and whether the calibration holds,
    // so 100000 applies here. Pixel size is 1.4e-5 / (100000 * 1.0) * 2 = 2.8e-10.
    Column().Optics().SetMagnification(50000, 100000, true);
    const auto size = FixPixelSize(WithImagingBinning(2, 2));
    // Must be fatal, because the next lines dereference the optional.
    ASSERT_TRUE(size);
    EXPECT_NEAR(size->X, 2.8e-10, 1e-22);
    EXPECT_NEAR(size->Y, 2.8e-10, 1e-22);
    EXPECT_TRUE(Logged("Metadata has no pixel size. Attempt to determine it based on camera position factor."));
    EXPECT_TRUE(Logged("Image pixel size: { 2.8e-10 ,2.8e-10 }"));
    EXPECT_TRUE(LoggedStartingWith("Fix metadata pixelsize duration: "));
    // Without a detector index, or on a detector that is not an imaging one, no binning.
    EXPECT_NEAR(FixPixelSize(WithImagingBinning(2, 2, std::nullopt))->X, 1.4e-10, 1e-22);
    // The index is valid here, but the detector type carries no binning to use, so the result is
    // the unbinned 1.4e-10.
    ImageMetadata analytical;
    analytical.Detectors.push_back(std::make_shared<Qyr::Tem::Kelvo::Types::AnalyticalDetector>());
    analytical.BinaryResult.DetectorIndex = 0;
    EXPECT_NEAR(FixPixelSize(analytical)->X, 1.4e-10, 1e-22);
    // The nominal magnification when it is not calibrated.
    Column().Optics().SetMagnification(50000, 100000, false);
    // 1.4e-5 / 50000 with binning 1 gives 2.8e-10, the same number as the first case but reached
    // through the nominal magnification.
    EXPECT_NEAR(FixPixelSize(WithImagingBinning(1, 1))->X, 2.8e-10, 1e-22);
}

// An imaging detector records binning (0, 0) when it has none: the pixel size is computed without
// it instead of becoming (0, 0).
TEST_F(MetadataFixTest, ZeroBinningCountsAsNoBinning)
{
    camera_->SetPixelSize({1.4e-5, 1.4e-5});
    const auto size = FixPixelSize(WithImagingBinning(0, 0));
    ASSERT_TRUE(size);
    EXPECT_NEAR(size->X, 1.4e-10, 1e-22);
    // One non-positive component is enough to discard the binning: Y is neither negated nor
    // scaled.
    EXPECT_NEAR(FixPixelSize(WithImagingBinning(2, -1))->Y, 1.4e-10, 1e-22);
}

TEST_F(MetadataFixTest, DiffractionUsesTheWavelengthAndTheNominalCameraLength)
{
    Column().SetProjectorMode(Kelvo::ProjectorMode::Diffraction);
    Column().Source().SetHighVoltage(300000);
    // Nominal 0.5, calibrated 0.8, not calibrated: the factor must use 0.5.
    Column().Optics().SetCameraLength(0.5, 0.8, false);
    camera_->SetPixelSize({1.4e-5, 1.4e-5});
    camera_->SetPositionFactor(1.0);
    // Relativistic electron wavelength from the voltage: the root is taken of 300000 + 88060.5,
    // about 622.9, which gives roughly 1.969e-12 m. The next line checks this formula before the
    // result relies on it.
    const double lambda = 1.22639e-9 / std::sqrt(300000 + 9.7845e-7 * 300000.0 * 300000.0);
    EXPECT_NEAR(lambda, 1.969e-12, 0.001e-12);
    const double factor = Basic::ComputeCalibrationFactor(Detector(L"Cam"), Instrument(), Source);
    // With position factor 1.0 this is 1 / (0.5 * 1.969e-12), about 1.016e12.
    EXPECT_DOUBLE_EQ(factor, 1 / (0.5 * 1.0 * lambda));
    // Kept in one variable because the lambda below takes begin and end from it, and they must
    // belong to the same container.
    const auto lines = Lines();
    // Gives the position of a line, or the number of lines when it is missing.
    const auto at = [&](const std::string& text) { return std::find(lines.begin(), lines.end(), text) - lines.begin(); };
    EXPECT_LT(at("Position Factor: 1"), at("HT: 300000"));
    EXPECT_LT(at("HT: 300000"), at("Camera length not calibrated. Using nominal camera length: 0.5"));
    // Rules out a missing last line, whose position would equal the size. Together with the strict
    // order above, this proves that all three lines were logged.
    EXPECT_LT(at("Camera length not calibrated. Using nominal camera length: 0.5"), static_cast<long>(lines.size()));
    EXPECT_TRUE(LoggedStartingWith("Compute ZIV diffraction magnification factor duration: "));
    EXPECT_TRUE(LoggedStartingWith("Compute calibration factor duration: "));
}

TEST_F(MetadataFixTest, FailuresLeaveThePixelSizeAbsentWithTheirText)
{
    struct Case {
        const char* name;
        Kelvo::ProjectorMode mode;
        double positionFactor;
        ImageMetadata metadata;
        std::string text;
    };
    // The index rows keep a valid position factor so that only the subscript can fail. The
    // position factor rows use empty metadata, with no detector and no index, so that binning
    // plays no part.
    const std::vector<Case> cases = {
        {"index past the end", Kelvo::ProjectorMode::Imaging, 1.0, WithImagingBinning(2, 2, 1), "invalid vector<T> subscript"},
        {"negative index", Kelvo::ProjectorMode::Imaging, 1.0, WithImagingBinning(2, 2, -1), "invalid vector<T> subscript"},
        {"imaging position factor 0", Kelvo::ProjectorMode::Imaging, 0.0, {},
         "Cannot compute ZIV Imaging magnification factor. Detector position factor is <= 0."},
        {"diffraction position factor 0", Kelvo::ProjectorMode::Diffraction, 0.0, {},
         "Cannot compute ZIV Diffraction magnification factor. Detector position factor is <= 0."},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Mode and position factor are set for each row because the column and the camera carry
        // over from the previous one.
        Column().SetProjectorMode(c.mode);
        camera_->SetPositionFactor(c.positionFactor);
        EXPECT_FALSE(FixPixelSize(c.metadata));
        // The failure is caught inside the fix, and its text is appended to this fixed sentence.
        EXPECT_TRUE(Logged("Unable to retrieve information needed to determine the pixel size; leave metadata unchanged: " + c.text));
    }
    // In diffraction the position factor is written before the failure; in imaging no value line.
    EXPECT_TRUE(Logged("Position Factor: 0"));
    // The duration line is written only when the fix succeeds, and every row above failed.
    EXPECT_FALSE(LoggedStartingWith("Fix metadata pixelsize duration: "));
}

TEST_F(MetadataFixTest, AccelerationVoltageComesFromTheHighTension)
{
    Column().Source().SetHighVoltage(200000);
    auto image = ImageWith({});
    Basic::FixMetadataAccelerationVoltage(image, Instrument(), Source);
    EXPECT_EQ(image.GetMetadata().Optics.AccelerationVoltage, 200000.0);
    EXPECT_TRUE(Logged("No acceleration voltage in the metadata try to determine it by reading it from KELVO."));
    EXPECT_TRUE(LoggedStartingWith("Fix metadata acceleration voltage duration: "));

    // A platform failure leaves it absent; another failure propagates.
    Instrument().Calls().FailOn("ISource::GetHighVoltage");
    // A new image is needed because the first one now holds a voltage, and a present value would
    // end the fix before the failing call.
    auto second = ImageWith({});
    Basic::FixMetadataAccelerationVoltage(second, Instrument(), Source);
    EXPECT_FALSE(second.GetMetadata().Optics.AccelerationVoltage);
    EXPECT_TRUE(Logged("Unable to retrieve information needed to determine the acceleration voltage; leave metadata unchanged."));
    // Throws a type that is not a platform failure from the same call, to show that the fix
    // catches selectively.
    Instrument().Calls().SetHook([](const std::string& call) {
        if (call == "ISource::GetHighVoltage")
            throw std::logic_error("not a platform failure");
    });
    auto third = ImageWith({});
    EXPECT_THROW(Basic::FixMetadataAccelerationVoltage(third, Instrument(), Source), std::logic_error);
}

TEST_F(MetadataFixTest, PresentValuesAreLeftAloneWithoutALine)
{
    ImageMetadata metadata;
    metadata.Optics.AccelerationVoltage = 80000;
    // X and Y differ, so a recomputed square size could not pass for the stored one.
    metadata.BinaryResult.PixelSize = Qyr::Tem::Kelvo::Types::Size2D<double>{1e-9, 2e-9};
    auto image = ImageWith(metadata);
    // Drops calls recorded during setup, so that the final check covers only the two fixes.
    Instrument().Calls().Clear();
    Basic::FixMetadataPixelSize(image, Detector(L"Cam"), Instrument(), Source);
    Basic::FixMetadataAccelerationVoltage(image, Instrument(), Source);
    EXPECT_EQ(image.GetMetadata().Optics.AccelerationVoltage, 80000.0);
    EXPECT_EQ(image.GetMetadata().BinaryResult.PixelSize->Y, 2e-9);
    EXPECT_TRUE(Lines().empty());
    // No recorded platform call means the fixes see the present values before they read anything
    // from the instrument.
    EXPECT_TRUE(Calls().empty());
}

} // namespace CameraSettingsTests

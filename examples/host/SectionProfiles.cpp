// Profiles and diffraction: a synthetic diffraction pattern (a bright disc off the image centre
// with two rings, ZIV diffraction metadata with a pixel size) is pushed through an image input
// node. A radial profile's arc is centred on the pattern and the found centre and the first
// radial values are printed; the centre injection's offset written into the pattern's metadata
// follows. Last, the element shares of two synthetic maps along a line: each map's profile divided
// by the profile of their sum.

#include "DemoSection.h"
#include "HostExperimentParts.h"
#include "HostPipelineParts.h"

#include "Experiment/Experiment.h"
#include "Imaging/RawImages.h"
#include "InputNodes.h"
#include "Operations/DPCenterInjectOperation.h"
#include "Operations/IntensityProfileOperation.h"
#include "Operations/OperationNetwork.h"
#include "Operations/ProfileMathematicsOperation.h"
#include "Operations/RadialProfileOperation.h"
#include "Operations/SumMaskOperation.h"
#include "Overlays/RadialProfileOverlay.h"
#include "Pipeline/PatternAcquisitionBuffer.h"
#include "Pipeline/PipelineEnds.h"
#include "Profiles/Profiles.h"
#include "Threading/BackgroundWorker.h"

#include "Metadata/Metadata.h"
#include "MetadataCom/MetadataConversion.h"
#include "MetadataLib/MetadataLib.h"
#include "conduvia/Conduvia.h"
#include "pixelbank/Pixelbank.h"

#include <objbase.h>

#include <chrono>
#include <algorithm>
#include <cmath>
#include <cstring>
#include <functional>
#include <iomanip>
#include <memory>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

namespace ProfilesSection {

using namespace Qyr::Oskel;
using namespace Qyr::Oskel::DataModel;

// The root of the demo graph: images pushed by the host become frames of its image output.
class PushedImages : public InputOperation
{
public:
    // The output is built from the input's source, so input must stay declared before output. The
    // worker parameter is unnamed because nothing here uses it.
    PushedImages(Experiment& experiment, Threading::BackgroundWorker&) : InputOperation(experiment), output(*this, input.GetSource(1)) {}
    void Disconnect() override {}
    void UpdateProgress(const ProgressMap&) override {}
    DataProcessing::ImageInputNode input;
    ImageOutput output;
};

using QyrHost::LastFrame;

// Calls value for each pixel, row by row, and narrows the result to float. The returned smart
// pointer holds the caller's reference to the image.
ATL::CComPtr<Pixelbank::IRawImage2> MakeFloatImage(int width, int height, const std::function<double(int, int)>& value)
{
    Qyr::Imaging::raw_image raw = DataProcessing::CreateRawImage({width, height}, 8);
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x) {
            const float element = float(value(x, y));
            // The strides count bytes, hence the cast to a byte pointer. With a pixel stride of 4
            // and a row stride of 1024, pixel (150, 80) would start at byte 80 * 1024 + 150 * 4 =
            // 82520. Copying the bytes makes no demand on the alignment of the address.
            std::memcpy(static_cast<std::uint8_t*>(raw.first_pixel()) + raw.row_stride * y + raw.pixel_stride * x, &element,
                        sizeof(element));
        }
    // The reference to the COM image is taken before raw is cleared, so the image outlives the
    // wrapper.
    ATL::CComPtr<Pixelbank::IRawImage2> image = raw.com_image;
    raw = {};
    return image;
}

// Prints at most count values with three decimals, separated by blanks: {1, 2.5} with a count of 6
// gives "1.000 2.500". An empty profile gives an empty text.
std::string Values(const std::vector<float>& values, std::size_t count)
{
    std::ostringstream text;
    text << std::fixed << std::setprecision(3);
    for (std::size_t i = 0; i < values.size() && i < count; ++i)
        text << (i ? " " : "") << values[i];
    return text.str();
}

int Run(const QyrHost::Options&)
{
    QyrHost::Heading("Profiles and diffraction: radial profile, pattern centre, element shares");
    QyrHost::Checks check;
    // Comes before the first COM object is made on this thread. The block that follows closes
    // before CoUninitialize, so the smart pointers inside it release their objects while COM is
    // still up.
    CoInitializeEx(nullptr, COINIT_MULTITHREADED);
    {
        Threading::BackgroundWorker worker("Profiles", Threading::BackgroundWorker::NO_WARNING_HANDLER, Threading::MULTI_THREADED);
        QyrHost::HostLogic logic;
        // Declared after the worker and the logic it is built with, so it would also be destroyed
        // before them if it were still alive at the end of the block.
        std::unique_ptr<Experiment> experiment;
        worker.Call([&] {
            experiment = std::make_unique<Experiment>(ExperimentContext(std::make_unique<Qyr::Oskel::DataModel::OperationFactories>(), worker, logic));
        });
        OperationNetwork& network = experiment->GetOperationNetwork();

        // The pattern: 256 x 192, the transmitted beam at pixel (150, 80), rings at radii 40 and 62.
        const int width = 256, height = 192, beamX = 150, beamY = 80;
        // Inside radius 14 the value is a flat 1000. Outside, two Gaussian rings stand on a
        // background of 15: about 15 + 120 = 135 at radius 40 and 15 + 70 = 85 at radius 62. The
        // disc's value is written 1000.0 because both returns must deduce the same type.
        const auto pattern = [=](int x, int y) {
            const double r = std::hypot(x - beamX, y - beamY);
            if (r <= 14.0)
                return 1000.0;
            return 15.0 + 120.0 * std::exp(-(r - 40.0) * (r - 40.0) / 10.0) + 70.0 * std::exp(-(r - 62.0) * (r - 62.0) / 10.0);
        };
        Qyr::MetadataLib::Metadata record;
        record.Optics.ProjectorMode = Qyr::MetadataLib::OpticsProjectorMode::Diffraction;
        record.Optics.OperatingMode = Qyr::MetadataLib::OpticsOperatingMode::ZIV;
        // The same name is given to the detector entry below; it is what ties the result to that
        // detector here, so change both together.
        record.BinaryResult.Detector = "Camera";
        record.BinaryResult.PixelSize = std::pair{0.002, 0.002};
        auto camera = std::make_unique<Qyr::MetadataLib::ImagingDetector>();
        camera->DetectorName = "Camera";
        record.Detectors.push_back(std::move(camera));
        ATL::CComPtr<::MetadataLib::IMetadata> metadata;
        CoCreateInstance(::MetadataLib::CLSID_Metadata, nullptr, CLSCTX_ALL, __uuidof(::MetadataLib::IMetadata),
                         reinterpret_cast<void**>(&metadata));
        Qyr::MetadataLib::Com::Conversion::ToComMetadata(record, metadata);

        // The shapes belong to the experiment: made and let go before it.
        auto arcShape = std::make_unique<RadialProfile>(*experiment, Qyr::Imaging::coordinate<double>{0.0, 0.0},
                                                        Qyr::Imaging::coordinate<double>{0.0, 0.0}, 360.0, L"radial profile");
        // Shape coordinates are fractions of the image, which is why the centre is multiplied by
        // width and height when it is read back. The beam's x of 150.5 pixels corresponds to 150.5
        // / 256, about 0.588.
        RadialProfile& arc = *arcShape;
        auto overlayObject = std::make_unique<RadialProfileOverlay>(*experiment, worker, arc);
        RadialProfileOverlay& overlay = *overlayObject;
        PushedImages* source = nullptr;
        RadialProfileOperation* radial = nullptr;
        DPCenterInjectOperation* inject = nullptr;
        std::unique_ptr<LastFrame> profiles, calibrated;
        // The graph is built on the worker, with one source feeding both the radial profile and
        // the centre injection. The LastFrame objects are attached before the image is pushed, so
        // they are in place for the first frame.
        worker.Call([&] {
            source = network.CreateOperation<PushedImages>();
            radial = network.CreateOperation<RadialProfileOperation>(overlay);
            inject = network.CreateOperation<DPCenterInjectOperation>();
            radial->Connect(source->output);
            inject->Connect(source->output);
            profiles = std::make_unique<LastFrame>(radial->Output());
            calibrated = std::make_unique<LastFrame>(inject->Output());
        });
        source->input.PushImage(MakeFloatImage(width, height, pattern), metadata);
        // The number of profiles runs on over the whole section: two are awaited after the push,
        // and the third after the arc has been moved.
        check.That("two radial profiles and the calibrated pattern arrive", profiles->WaitFor(2) && calibrated->WaitFor(1));
        // The calculation and then the worker's queue are waited for before this thread reads the
        // overlay's mode and the profile.
        radial->WaitForCalculation();
        worker.Wait();
        QyrHost::Line("pattern " + std::to_string(width) + " x " + std::to_string(height) + ", beam at pixel (" +
                      std::to_string(beamX) + ", " + std::to_string(beamY) + "); diffraction pattern mode: " +
                      (overlay.GetDiffractionPatternMode() ? "on" : "off"));
        QyrHost::Line("default arc profile (image centre), first values: " + Values(profiles->Profile(), 6));

        // Moves the arc's first point from its default to the centre found in the pattern, which
        // brings about the third profile. The move runs on the worker, and the waits below come
        // before GetP1 is read here.
        worker.Call([&] { overlay.CenterOnDiffractionPattern(); });
        radial->WaitForCalculation();
        worker.Wait();
        check.That("the profile around the pattern's centre arrives", profiles->WaitFor(3));
        radial->WaitForCalculation();
        worker.Wait();
        std::ostringstream centre;
        centre << std::fixed << std::setprecision(2) << "arc centred on the pattern at (" << arc.GetP1().x * width << ", "
               << arc.GetP1().y * height << ") pixels";
        QyrHost::Line(centre.str());
        // The pattern was drawn around the beam's pixel, whose centre lies half a pixel in from its
        // corner: the arc finds it within a quarter of a pixel.
        check.Near("arc centre x (pixels)", beamX + 0.5, arc.GetP1().x * width, 0.25);
        // Scaled by the height, not the width: 80.5 / 192 is about 0.419, and the tolerance of a
        // quarter pixel is about 0.0013 in that fraction.
        check.Near("arc centre y (pixels)", beamY + 0.5, arc.GetP1().y * height, 0.25);
        QyrHost::Line("radial profile around it, first values: " + Values(profiles->Profile(), 8));
        const Qyr::MetadataLib::Metadata injected = calibrated->Metadata();
        std::ostringstream offset;
        offset << std::setprecision(6);
        // The offset can be unset, so it is tested before it is dereferenced. Its values are
        // printed and not compared with anything.
        if (injected.BinaryResult.Offset)
            offset << "centre injection: offset (" << injected.BinaryResult.Offset->X << ", " << injected.BinaryResult.Offset->Y
                   << ") with pixel size 0.002";
        else
            offset << "centre injection: no offset";
        QyrHost::Line(offset.str());

        // Element shares: map A rises along x, map B falls; their sum is 65 everywhere.
        auto lineShape = std::make_unique<LineProfile>(*experiment, Qyr::Imaging::coordinate<double>{0.5 / 64.0, 0.5},
                                                       Qyr::Imaging::coordinate<double>{63.5 / 64.0, 0.5}, 1.0, L"line");
        // The end points are the centres of the first and last columns of a map 64 pixels wide.
        // They lie 63 pixels apart, so 64 evenly spaced samples fall on one column centre each.
        // The maps do not vary along y, so the line's height does not affect the values.
        LineProfile& line = *lineShape;
        PushedImages* first = nullptr;
        PushedImages* second = nullptr;
        std::unique_ptr<LastFrame> shares;
        worker.Call([&] {
            first = network.CreateOperation<PushedImages>();
            second = network.CreateOperation<PushedImages>();
            auto* sum = network.CreateOperation<SumMaskOperation>();
            // The two inputs are made before they are connected by index 0 and 1.
            sum->SetImageInputCount(2);
            sum->Connect(first->output, 0);
            sum->Connect(second->output, 1);
            // Both profile operations take the same line, so sample i of one and sample i of the
            // other lie at the same place and can be divided pairwise.
            auto* mapProfile = network.CreateOperation<IntensityProfileOperation>(line);
            auto* sumProfile = network.CreateOperation<IntensityProfileOperation>(line);
            mapProfile->Connect(first->output);
            sumProfile->Connect(sum->Output());
            auto* share = network.CreateOperation<ProfileMathematicsOperation>(MathematicsOperationType::Divide);
            // The order decides the result: the map is the dividend and the sum the divisor.
            // Swapped, the first sample would be 65 / 1 instead of 1 / 65.
            share->ConnectOperands(mapProfile->Output(), sumProfile->Output());
            shares = std::make_unique<LastFrame>(share->Output());
        });
        // Map A runs from 1 to 64 and map B from 64 to 1, so column 0 gives 1 + 64 and column 63
        // gives 64 + 1. The sum is nowhere zero, so the division is defined at each sample.
        first->input.PushImage(MakeFloatImage(64, 32, [](int x, int) { return x + 1; }), nullptr);
        second->input.PushImage(MakeFloatImage(64, 32, [](int x, int) { return 64 - x; }), nullptr);
        check.That("the share profile arrives", shares->WaitFor(1));
        const std::vector<float> share = shares->Profile();
        // Map A is x + 1 and the sum 65 at every pixel: the share at sample x is (x + 1) / 65.
        check.Equal("samples of the share profile", std::size_t{64}, share.size());
        // An empty profile would leave this at 0 and pass the range check; the check on the number
        // of samples is the one that reports it.
        double worstShare = 0.0;
        for (std::size_t i = 0; i < share.size(); ++i)
            worstShare = std::max(worstShare, std::abs(share[i] - double(i + 1) / 65.0));
        check.InRange("largest deviation of the share from (x + 1) / 65", 0.0, 1e-4, worstShare);
        std::ostringstream text;
        text << std::fixed << std::setprecision(4) << "share of map A along the line (" << share.size() << " samples):";
        // Four positions spread over the line, skipped where the profile is too short. The
        // expected shares are 1/65 = 0.0154, 17/65 = 0.2615, 33/65 = 0.5077 and 64/65 = 0.9846.
        for (std::size_t i : {std::size_t(0), std::size_t(16), std::size_t(32), std::size_t(63)})
            if (i < share.size())
                text << " x=" << i << ": " << share[i] << " (expected " << double(i + 1) / 65.0 << ")";
        QyrHost::Line(text.str());

        // Takes things down on the worker in reverse order of dependence: the frame receivers
        // before the operations they listen to, the operations before the overlay and line they
        // were given, and the experiment last. The references and raw pointers taken earlier must
        // not be used after this.
        worker.Call([&] {
            profiles.reset();
            calibrated.reset();
            shares.reset();
            for (Operation* operation : network.GetOperations())
                network.DeleteOperation(operation);
            // The overlay was built on the arc, so it goes before the arc's shape.
            overlayObject.reset();
            arcShape.reset();
            lineShape.reset();
            experiment.reset();
        });
    }
    CoUninitialize();
    return check.Result();
}

// Constructing this object hands Run over during static initialisation, so Run must not be needed
// by other static objects of unknown order.
const QyrHost::RegisterSection profilesSectionRegistration(64, "profiles", Run);

} // namespace ProfilesSection

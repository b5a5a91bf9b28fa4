// The spectrum-imaging feature's quantification controls: the scan size up to which live
// quantification and the Wiener filter stay on, the image filters offered, and the mode texts of
// export names.
#include "ExperimentTestSupport.h"

#include "Features/SIFeature.h"
#include "Settings/QuantificationOptionsModel.h"
#include "Settings/QuantificationSettingsModel.h"

#include <gtest/gtest.h>

#include <set>

namespace SIFeatureQuantificationControlTests {

using namespace ExperimentTest;
namespace Imaging = Qyr::Imaging;
using Types::ImageFilter;

// The limit applies to each side, not to the pixel count: 513 x 100 has far fewer pixels than 512
// x 512 and still switches live quantification off.
TEST(SIFeatureQuantificationControls, LiveQuantificationStaysOnUpTo512By512Pixels)
{
    struct Case
    {
        // Goes into the failure trace, since the rows share one loop.
        const char* name;
        // Left, top, right and bottom edges as fractions of the frame, so the same area gives more
        // pixels on a larger frame.
        Imaging::rectangle<double> area;
        Imaging::size_2d<unsigned int> frame;
        Imaging::size_2d<unsigned int> pixels;
        bool enabled;
    };
    // For the reduced area, 0.5015 of 1024 columns is 513.5, which counts as 514 and exceeds the
    // limit. In the last row the edges at 1.5 are cut to 1.0, leaving half of 600, or 300.
    const Case cases[] = {
        {"512 x 512, the limit itself", {0.0, 0.0, 1.0, 1.0}, {512, 512}, {512, 512}, true},
        {"513 x 100", {0.0, 0.0, 1.0, 1.0}, {513, 100}, {513, 100}, false},
        {"100 x 513", {0.0, 0.0, 1.0, 1.0}, {100, 513}, {100, 513}, false},
        {"a quarter of a 1024 frame", {0.25, 0.5, 0.75, 1.0}, {1024, 1024}, {512, 512}, true},
        {"a reduced area just over the limit", {0.0, 0.0, 0.5015, 0.25}, {1024, 1024}, {514, 256}, false},
        {"an area beyond the frame is cut at its edge", {0.5, 0.5, 1.5, 1.5}, {600, 600}, {300, 300}, true},
    };
    ExperimentFixture f;
    f.OnWorker([&] {
        // One feature serves all rows, so the enabled row after two disabled ones also checks that
        // the Wiener filter comes back.
        SIFeature feature(*f.experiment, *f.worker);
        const auto& options = feature.GetQuantificationSettingsModel().GetQuantificationOptionsModel();
        for (const Case& c : cases) {
            SCOPED_TRACE(c.name);
            EXPECT_EQ(SIFeature::ScanSizeInPixels(c.area, c.frame), c.pixels);
            // Despite the method's name, the result is true when live quantification stays on.
            EXPECT_EQ(feature.DisableLiveQuantificationIfNeeded(c.area, c.frame), c.enabled);
            const std::set<ImageFilter> expected =
                c.enabled ? std::set<ImageFilter>{ImageFilter::GaussianBlur, ImageFilter::Average,
                                                  ImageFilter::RadialWiener}
                          : std::set<ImageFilter>{ImageFilter::GaussianBlur, ImageFilter::Average};
            EXPECT_EQ(options.GetAvailableImageFilters(), expected);
        }
    });
}

TEST(SIFeatureQuantificationControls, ModeTextsOfExportNames)
{
    // 4 and -1 lie just outside the named modes and must give the fallback text.
    const std::pair<int, const char*> cases[] = {{0, "int"}, {1, "net"}, {2, "at"}, {3, "wt"}, {4, "unknown type"},
                                                 {-1, "unknown type"}};
    for (const auto& [mode, text] : cases)
        EXPECT_EQ(SIFeature::QuantificationModeText(Types::QuantificationMode{mode}), text) << mode;
}

TEST(SIFeatureQuantificationControls, SelectedModesAreKeptForTheHost)
{
    ExperimentFixture f;
    f.OnWorker([&] {
        SIFeature feature(*f.experiment, *f.worker);
        EXPECT_TRUE(feature.GetSelectedQuantificationModes().empty());
        // Descending order, so a feature that sorted the modes would fail the comparison.
        const std::vector<Types::QuantificationMode> modes{Types::QuantificationMode{3}, Types::QuantificationMode{1}};
        feature.SetSelectedQuantificationModes(modes);
        EXPECT_EQ(feature.GetSelectedQuantificationModes(), modes);
    });
}

} // namespace SIFeatureQuantificationControlTests

// The shared overlay dispatcher: shared annotations on every image display of a group.

#include "TestExperiment.h"

#include "Annotations/Annotation.h"
#include "Displays/ImageDisplay.h"
#include "Displays/SharedOverlayDispatcher.h"
#include "Overlays/Overlay.h"
#include "Types/Shape.h"

#include <gtest/gtest.h>

#include <objbase.h>

#include <memory>
#include <typeindex>
#include <vector>

namespace SharedOverlayTests {

using namespace Qyr::Oskel;
using namespace Qyr::Oskel::DataModel;

// Draws and removes annotations on image displays registered with one dispatcher, then reads back
// what each display holds. Add creates and registers a display, Draw puts an annotation overlay on
// one of them, and AnnotationsOn collects the annotation models behind a display's overlays. The
// tests compare model pointers, so a mirrored overlay has to refer to the very same annotation; an
// equal copy would fail.
Types::Annotation Drawn(bool shared)
{
    Types::Annotation annotation;
    annotation.shape = polymorphic_value<Types::Shape>(Types::RectangleShape(1, 2, 10, 20, 0));
    // The role is the sole difference between the two kinds; the rectangle is the same, so
    // geometry cannot explain a different outcome.
    if (shared)
        annotation.role = polymorphic_value<Types::OverlayRoleBase>(Types::Overlay::SharedOverlayRole());
    return annotation;
}

struct Dispatcher : ::testing::Test
{
    // S_FALSE (1), returned when COM is already initialised on this thread, passes too, as it also
    // needs a matching CoUninitialize.
    void SetUp() override { ASSERT_GE(CoInitializeEx(nullptr, COINIT_MULTITHREADED), 0); }
    void TearDown() override
    {
        // The dispatcher goes while the displays registered with it still exist, and both go
        // before COM is closed.
        dispatcher.reset();
        displays.clear();
        CoUninitialize();
    }

    ImageDisplay& Add()
    {
        ImageDisplayContext context;
        // The size is read before the push, so labels run "detector 0", "detector 1" and so on.
        context.label = L"detector " + std::to_wstring(displays.size());
        displays.push_back(std::make_unique<ImageDisplay>(experiment, experiment.GetBackgroundWorker(), context));
        dispatcher->AddImageDisplay(*displays.back());
        return *displays.back();
    }
    static std::vector<Annotation*> AnnotationsOn(const ImageDisplay& display)
    {
        std::vector<Annotation*> annotations;
        for (const auto& overlay : display.GetOverlays())
            if (auto* a = dynamic_cast<AnnotationOverlay*>(overlay.get()))
                annotations.push_back(a->GetAnnotationModel());
        return annotations;
    }
    AnnotationOverlay& Draw(ImageDisplay& display, bool shared)
    {
        auto overlay = std::make_unique<AnnotationOverlay>(experiment, experiment.GetBackgroundWorker(), Drawn(shared));
        // Taken before the move: ownership passes to the display, but the heap object stays put,
        // so the reference holds until that overlay is removed.
        AnnotationOverlay& drawn = *overlay;
        display.AddOverlay(std::move(overlay), true);
        return drawn;
    }

    Testing::TestExperiment experiment;
    // Held by pointer so that references returned by Add survive the vector's growth.
    std::vector<std::unique_ptr<ImageDisplay>> displays;
    // Declared after the experiment because its initialiser uses it.
    std::unique_ptr<SharedOverlayDispatcher> dispatcher =
        std::make_unique<SharedOverlayDispatcher>(experiment, experiment.GetBackgroundWorker());
};

TEST_F(Dispatcher, ASharedAnnotationDrawnOnOneOfThreeAppearsOnAllAndGoesFromAll)
{
    ImageDisplay& a = Add();
    ImageDisplay& b = Add();
    ImageDisplay& c = Add();
    int changes = 0;
    ISharedOverlays& shared = *dispatcher;
    auto connection = shared.OnOverlayCollectionChanged(std::type_index(typeid(Annotation)), [&] { ++changes; });
    auto again = shared.OnOverlayCollectionChanged(std::type_index(typeid(Annotation)), [&] { ++changes; });

    AnnotationOverlay& drawn = Draw(b, true);
    Annotation* annotation = drawn.GetAnnotationModel();
    ASSERT_EQ(shared.GetOverlayAnnotations().size(), 1u);
    EXPECT_EQ(shared.GetOverlayAnnotations()[0].get(), annotation);
    for (ImageDisplay* display : {&a, &b, &c})
        EXPECT_EQ(AnnotationsOn(*display), (std::vector<Annotation*>{annotation}));
    EXPECT_EQ(changes, 2);   // one change, two slots on the one signal of the key

    // A display added later gets the shared annotations at once.
    ImageDisplay& d = Add();
    EXPECT_EQ(AnnotationsOn(d), (std::vector<Annotation*>{annotation}));

    // Removing it from one display removes it everywhere.
    c.RemoveOverlay(*c.GetOverlays().front());
    for (ImageDisplay* display : {&a, &b, &c, &d})
        EXPECT_TRUE(AnnotationsOn(*display).empty());
    EXPECT_TRUE(shared.GetOverlayAnnotations().empty());
    // Two changes (drawn, removed) times two slots; adding d in between raised none.
    EXPECT_EQ(changes, 4);
}

TEST_F(Dispatcher, NonSharedAnnotationsAreLeftAlone)
{
    ImageDisplay& a = Add();
    ImageDisplay& b = Add();
    AnnotationOverlay& shared = Draw(a, true);
    AnnotationOverlay& local = Draw(a, false);
    EXPECT_EQ(AnnotationsOn(b), (std::vector<Annotation*>{shared.GetAnnotationModel()}));
    // Here a holds both annotations; taking the local one away must leave the shared one on b.
    a.RemoveOverlay(local);
    EXPECT_EQ(AnnotationsOn(b), (std::vector<Annotation*>{shared.GetAnnotationModel()}));
    EXPECT_EQ(dispatcher->GetOverlayAnnotations().size(), 1u);
}

TEST_F(Dispatcher, ARemovedDisplayIsNoLongerMirrored)
{
    ImageDisplay& a = Add();
    ImageDisplay& b = Add();
    // Only the registration ends; b itself lives on in the fixture and can still be drawn on.
    dispatcher->RemoveImageDisplay(b);
    Draw(b, true);
    EXPECT_TRUE(AnnotationsOn(a).empty());
    EXPECT_TRUE(dispatcher->GetOverlayAnnotations().empty());
    EXPECT_EQ(dispatcher->GetImageDisplays(), (std::vector<ImageDisplay*>{&a}));
}

TEST_F(Dispatcher, ADestroyedDispatcherIsNotCalled)
{
    ImageDisplay& a = Add();
    ImageDisplay& b = Add();
    // The displays outlive the dispatcher here, so the draw and the removal below exercise both
    // notifications with no dispatcher left to receive them.
    dispatcher.reset();
    AnnotationOverlay& drawn = Draw(a, true);
    EXPECT_TRUE(AnnotationsOn(b).empty());
    a.RemoveOverlay(drawn);
    EXPECT_TRUE(AnnotationsOn(a).empty());
}

} // namespace SharedOverlayTests

/*
 * Checks EdsDataSelection from two sides: the signals it fires to its subscribers and the calls it
 * makes on its view. The view side is read late: each test first changes the selection, then
 * attaches a recording view and compares everything that view receives on attaching, as text and
 * in order. An expected list is therefore the whole sequence since construction, not just the
 * latest state.
 */
#include "Spectra/EdsDataSelection.h"

#include "Threading/BackgroundWorker.h"

#include <QObject>

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

namespace EdsDataSelectionTesting {

using namespace Qyr::Oskel;
using DataModel::EdsDataSelection;
using Segments = std::set<Types::EdsSegmentType>;

Segments Of(std::initializer_list<int> numbers)
{
    Segments segments;
    for (int n : numbers)
        segments.insert(Types::EdsSegmentType{n});
    return segments;
}

// Digits are joined in set order with no separator, so {3, 2} reads "23" and an empty set reads
// "". This stays unambiguous only while segment numbers have one digit.
std::string Text(const Segments& segments)
{
    std::string text;
    for (auto s : segments)
        text += std::to_string(static_cast<int>(s));
    return text;
}

// Records the view calls in order.
class RecordingView : public QObject, public View::IEdsDataSelection {
public:
    void SetSegments(Segments all, Segments acquired, Segments selected) override
    {
        calls.push_back("segments " + Text(all) + "/" + Text(acquired) + "/" + Text(selected));
    }
    void EnableSelection() override { calls.push_back("enable"); }
    void DisableSelection() override { calls.push_back("disable"); }
    void EnableFrameSelection() override { calls.push_back("enable frames"); }
    void DisableFrameSelection() override { calls.push_back("disable frames"); }
    void DisableFrameRemovalAfterReduceFileSize() override { calls.push_back("no frame removal"); }
    void SetSelectedFrames(Qyr::Imaging::range<unsigned int> frames) override
    {
        calls.push_back("frames " + std::to_string(frames.begin) + "-" + std::to_string(frames.end));
    }
    void SetFrameCount(unsigned int count) override { calls.push_back("count " + std::to_string(count)); }
    std::vector<std::string> calls;
};

// The calls the selection made so far, read by a view that attaches now.
std::vector<std::string> CallsOf(EdsDataSelection& selection)
{
    RecordingView view;
    selection.Presenter()->GetViewSource().AttachView(view);
    // The view is a local, so it has to be detached before it is destroyed on return.
    selection.Presenter()->GetViewSource().DetachView(view);
    return view.calls;
}

struct SelectionFixture : ::testing::Test {
    // As a fixture member the worker outlives the selections, which are locals of the test bodies
    // and take it in their constructors.
    Threading::BackgroundWorker worker{"EdsDataSelectionTests"};
};

TEST_F(SelectionFixture, ConstructorsTellTheViewWhatTheyShow)
{
    EdsDataSelection plain(worker);
    EXPECT_TRUE(CallsOf(plain).empty());
    EXPECT_FALSE(plain.IsSelectionEnabled());

    EdsDataSelection withSets(worker, Of({1, 2}), Of({2}));
    // The leading 123456 is not passed in; the arguments supply only the second and third sets. No
    // "enable" is expected here, although the selection reports itself enabled.
    EXPECT_EQ(CallsOf(withSets), (std::vector<std::string>{"segments 123456/12/2"}));
    EXPECT_TRUE(withSets.IsSelectionEnabled());

    // The last three arguments are first frame, last frame and frame count, but the view gets the
    // count before the range.
    EdsDataSelection withFrames(worker, Of({1, 2, 3, 4}), Of({1}), 2, 7, 10);
    EXPECT_EQ(CallsOf(withFrames), (std::vector<std::string>{"segments 123456/1234/1", "count 10", "frames 2-7",
                                                               "enable", "enable frames"}));
}

TEST_F(SelectionFixture, SegmentAndFrameChanges)
{
    EdsDataSelection selection(worker, Of({1, 2, 3}), Of({1}));
    std::vector<std::string> fired;
    auto segments = selection.ConnectSegmentsChanged([&](const Segments& s) { fired.push_back("segments " + Text(s)); });
    auto frames = selection.ConnectFrameChanged([&](const Qyr::Imaging::range<unsigned int>& r) {
        fired.push_back("frames " + std::to_string(r.begin) + "-" + std::to_string(r.end));
    });
    selection.SelectSegments(Of({2, 3}));
    // Selecting the same set again must neither fire nor add a view call.
    selection.SelectSegments(Of({2, 3}));
    selection.ChangeSegmentSelection(Of({}));
    // 0-0 is expected to fire nothing, while 1-0 fires although its begin lies past its end.
    // Neither reaches the view's list.
    selection.SelectFrames({0, 0});
    selection.SelectFrames({1, 0});
    EXPECT_EQ(fired, (std::vector<std::string>{"segments 23", "segments ", "frames 1-0"}));
    EXPECT_EQ(CallsOf(selection), (std::vector<std::string>{"segments 123456/123/1", "segments 123456/123/23",
                                                             "segments 123456/123/"}));
    EXPECT_EQ(selection.GetFrameStartPosition(), 1u);
}

TEST_F(SelectionFixture, SwitchesRememberFrameSelection)
{
    struct Row {
        // Printed on failure to tell which row broke.
        const char* name;
        std::function<void(EdsDataSelection&)> act;
        // Holds only what act causes; the call from construction is added in the loop.
        std::vector<std::string> calls;
    };
    const Row rows[] = {
        {"frame selection while disabled, then enable",
         [](EdsDataSelection& s) {
             // Frame selection switched on while the selection is disabled stays silent, then
             // follows "enable" once the selection is back.
             s.DisableSelection();
             s.EnableFrameSelection(true);
             s.EnableSelection();
         },
         {"disable", "enable", "enable frames"}},
        {"disable twice with frames on",
         [](EdsDataSelection& s) {
             // The first disable also switches the frames off in the view; the second adds
             // nothing.
             s.EnableFrameSelection(true);
             s.DisableSelection();
             s.DisableSelection();
         },
         {"enable frames", "disable", "disable frames"}},
        {"frame selection off while enabled",
         [](EdsDataSelection& s) {
             s.EnableFrameSelection(true);
             s.EnableFrameSelection(false);
             s.DisableFrameRemovalAfterReduceFileSize();
         },
         {"enable frames", "disable frames", "no frame removal"}},
    };
    for (const auto& row : rows) {
        // A new selection for each row keeps switches and recorded calls from carrying over.
        EdsDataSelection selection(worker, Of({1}), Of({1}));
        auto expected = row.calls;
        expected.insert(expected.begin(), "segments 123456/1/1");
        row.act(selection);
        EXPECT_EQ(CallsOf(selection), expected) << row.name;
    }
}

} // namespace EdsDataSelectionTesting

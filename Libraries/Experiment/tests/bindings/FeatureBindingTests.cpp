// The feature and maths-dialog bindings: the maths equation tree, the feature name tables, the DPC
// comparisons and component names, and both pairs across a worker and the GUI thread.
#include "BindingsTestSupport.h"

#include "DetectorNames.h"
#include "presenters/DpcPreset.h"
#include "presenters/EdsDataSelection.h"
#include "presenters/Feature.h"
#include "presenters/FeatureNames.h"
#include "presenters/MathDialog.h"
#include "presenters/MathEquation.h"

#include <gtest/gtest.h>

#include <QObject>

#include <atomic>
#include <cmath>
#include <mutex>
#include <optional>
#include <stdexcept>
#include <string>
#include <thread>
#include <variant>
#include <vector>

namespace FeatureBindingTests {

using namespace Qyr::Oskel;
using BindingsTest::AttachedModel;
using Qyr::Testing::ProcessEventsUntil;

namespace FeatureBindingTest {

// Image(L"a") holds the text "a" as its value and "label a" as its label. The tests compare the
// value through Describe and the label directly.
std::unique_ptr<Types::MathNode> Image(const std::wstring& id)
{
    return std::make_unique<Types::MathImageOperand>(Types::MathPlaceholder(id, L"label " + id));
}
// A plain operand, not an image operand: GetOperands lists it and GetImageOperands leaves it out.
std::unique_ptr<Types::MathNode> Number(double value)
{
    return std::make_unique<Types::MathOperand>(Types::MathPlaceholder(value));
}
// Takes ownership of both subtrees. The left argument becomes the first child, so argument order
// is the order in which the operand walk meets them.
std::unique_ptr<Types::MathNode> Binary(const char* symbol, std::unique_ptr<Types::MathNode> left,
                                        std::unique_ptr<Types::MathNode> right)
{
    return std::make_unique<Types::MathBinaryOperator>(symbol, std::string("op") + symbol, std::move(left),
                                                       std::move(right));
}

// A node that is neither operator nor operand.
struct Comment : Types::MathNode
{
    // Copying an equation clones its nodes, so the override has to return a Comment to keep the
    // node's dynamic type.
    std::unique_ptr<Types::MathNode> Clone() const override { return std::make_unique<Comment>(*this); }
    bool IsComplete() const override { return true; }
};

// What an operand holds, in a form a test can compare.
std::wstring Describe(const Types::MathOperand* operand)
{
    // The value is an optional around a variant. Emptiness is tested first because dereferencing
    // an empty optional is undefined.
    const auto& value = operand->GetPlaceholder().value;
    if (!value)
        return L"<empty>";
    if (const auto* text = std::get_if<std::wstring>(&*value))
        return *text;
    // std::to_wstring prints six decimals, so 2.0 becomes "2.000000". Expected values go through
    // the same function, and numbers that differ beyond the sixth decimal would compare equal.
    if (const auto* number = std::get_if<double>(&*value))
        return std::to_wstring(*number);
    // Displays and image outputs both end here. The pointer is not followed, so made-up addresses
    // can be described too.
    return L"<pointer>";
}

// Keeps order and duplicates, so comparing two results checks the sequence and the count of
// operands as well as their values.
std::vector<std::wstring> DescribeAll(const std::vector<Types::MathOperand*>& operands)
{
    std::vector<std::wstring> result;
    for (const auto* operand : operands)
        result.push_back(Describe(operand));
    return result;
}

} // namespace FeatureBindingTest

using namespace FeatureBindingTest;

TEST(MathEquation, OperandsAreWalkedDepthFirstInChildOrder)
{
    struct Row
    {
        const char* name;
        // A factory rather than an equation: copying the rows into the vector copies the callable,
        // and the tree is built when the loop reaches its row.
        std::function<Types::MathEquation()> make;
        std::vector<std::wstring> operands;
        std::vector<std::wstring> images;
    };
    const std::vector<Row> rows = {
        {"no root", [] { return Types::MathEquation(); }, {}, {}},
        {"root is an operand", [] { return Types::MathEquation(Image(L"a")); }, {L"a"}, {L"a"}},
        {"nested operators",
         [] { return Types::MathEquation(Binary("+", Image(L"a"), Binary("*", Number(2.0), Image(L"b")))); },
         {L"a", std::to_wstring(2.0), L"b"}, {L"a", L"b"}},
        {"a node of another kind contributes nothing",
         [] {
             // A general operator with two children, of which the first is no operand. The walk
             // has to pass over it and still reach the sibling "c".
             auto root = std::make_unique<Types::MathOperator>();
             root->AddChild(std::make_unique<Comment>());
             root->AddChild(Image(L"c"));
             return Types::MathEquation(std::move(root));
         },
         {L"c"}, {L"c"}},
    };
    for (const Row& row : rows)
    {
        SCOPED_TRACE(row.name);
        // The equation must outlive the pointers taken from it below, since they point into the
        // tree it owns.
        const Types::MathEquation equation = row.make();
        EXPECT_EQ(DescribeAll(equation.GetOperands()), row.operands);
        // Pointers to image operands convert to MathOperand pointers one by one, but a vector of
        // one pointer type does not convert to a vector of the other, hence the loop.
        std::vector<Types::MathOperand*> images;
        for (auto* image : equation.GetImageOperands())
            images.push_back(image);
        EXPECT_EQ(DescribeAll(images), row.images);
    }
}

TEST(MathEquation, CopiesCloneTheTreeAndAnEquationWithoutRootCopiesAsSuch)
{
    Types::MathEquation original(Binary("-", Image(L"a"), Number(1.5)));
    Types::MathEquation copy(original);
    ASSERT_NE(copy.GetRoot(), nullptr);
    // Different root addresses show that the copy has a tree of its own. The label change below
    // then shows that the operands underneath are not shared either.
    EXPECT_NE(copy.GetRoot(), original.GetRoot());
    copy.GetImageOperands()[0]->GetPlaceholder().SetLabel(L"changed");
    EXPECT_EQ(original.GetImageOperands()[0]->GetPlaceholder().label, L"label a");
    // The unchecked cast relies on Clone keeping the root a MathBinaryOperator, which is what
    // Binary built.
    EXPECT_EQ(static_cast<Types::MathBinaryOperator*>(copy.GetRoot())->GetSymbol(), "-");

    // Without a root: copy construction and assignment give an equation without a root.
    const Types::MathEquation empty;
    const Types::MathEquation emptyCopy(empty);
    EXPECT_EQ(emptyCopy.GetRoot(), nullptr);
    // At this point the target still holds a tree, so the assignment has to drop it and not merely
    // skip the clone of a null root.
    copy = empty;
    EXPECT_EQ(copy.GetRoot(), nullptr);
    EXPECT_TRUE(copy.GetOperands().empty());

    // Self-assignment keeps the held root.
    const Types::MathNode* root = original.GetRoot();
    Types::MathEquation& alias = original;
    // Source and target are the same object. An assignment that released its tree before cloning
    // would lose it, and one that cloned first would change the root address; the check rules out
    // both.
    original = alias;
    EXPECT_EQ(original.GetRoot(), root);

    // Assignment replaces the held tree with a clone.
    copy = original;
    // The target had no root before this assignment, so this also covers filling an empty
    // equation. The two operands are "a" and 1.5.
    EXPECT_NE(copy.GetRoot(), original.GetRoot());
    EXPECT_EQ(copy.GetOperands().size(), 2u);
}

TEST(MathEquation, CompleteWhenEveryOperandIsSet)
{
    // The null keeps its pointer type so that the placeholder holds a Display pointer that is
    // null, which is a different state from holding no value.
    auto* noDisplay = static_cast<DataModel::Display*>(nullptr);
    // A made-up address that merely has to differ from null. No object lives there, so nothing may
    // dereference it.
    auto* someOutput = reinterpret_cast<DataModel::IImageOutput*>(0x10);
    struct Row
    {
        const char* name;
        Types::MathEquation equation;
        bool complete;
    };
    std::vector<Row> rows;
    rows.push_back({"no root", Types::MathEquation(), false});
    // Zero as the divisor still counts as set: completeness asks whether operands have values, not
    // whether the result can be computed.
    rows.push_back({"two set operands", Types::MathEquation(Binary("/", Image(L"a"), Number(0.0))), true});
    // A default-constructed operand holds no value, so one such leaf makes the whole tree
    // incomplete although "a" is set.
    rows.push_back({"an empty operand",
                    Types::MathEquation(Binary("+", Image(L"a"), std::make_unique<Types::MathOperand>())), false});
    rows.push_back({"a null display",
                    Types::MathEquation(Binary("+", Image(L"a"),
                                               std::make_unique<Types::MathImageOperand>(
                                                   Types::MathPlaceholder(noDisplay)))),
                    false});
    rows.push_back({"an image output",
                    Types::MathEquation(Binary("+", Image(L"a"),
                                               std::make_unique<Types::MathImageOperand>(
                                                   Types::MathPlaceholder(someOutput)))),
                    true});
    // Built without operands and then given one. The operand present is set, so the expected false
    // must come from the missing second child.
    auto oneSided = std::make_unique<Types::MathBinaryOperator>("+", "Add");
    oneSided->AddChild(Image(L"a"));
    rows.push_back({"a binary operator with one operand", Types::MathEquation(std::move(oneSided)), false});
    for (const Row& row : rows)
        EXPECT_EQ(row.equation.IsComplete(), row.complete) << row.name;
}

TEST(MathEquation, ImageOperandValueQueries)
{
    auto* display = reinterpret_cast<DataModel::Display*>(0x20);
    struct Row
    {
        const char* name;
        Types::MathPlaceholder placeholder;
        // type_info cannot be copied, so the row keeps a reference. The objects typeid refers to
        // live until the program ends.
        const std::type_info& type;
        bool set;
        bool number;
    };
    // An empty string counts as set while a null pointer does not. Type still reports the held
    // pointer type for the null output, so a known type does not imply a usable value.
    const std::vector<Row> rows = {
        {"label", Types::MathPlaceholder(std::wstring(L"b")), typeid(std::wstring), true, false},
        {"empty label", Types::MathPlaceholder(std::wstring()), typeid(std::wstring), true, false},
        {"number", Types::MathPlaceholder(2.5), typeid(double), true, true},
        {"display", Types::MathPlaceholder(display), typeid(DataModel::Display*), true, false},
        {"null output", Types::MathPlaceholder(static_cast<DataModel::IImageOutput*>(nullptr)),
         typeid(DataModel::IImageOutput*), false, false},
    };
    for (const Row& row : rows)
    {
        SCOPED_TRACE(row.name);
        EXPECT_EQ(row.placeholder.Type(), row.type);
        EXPECT_EQ(row.placeholder.IsSet(), row.set);
        EXPECT_EQ(row.placeholder.IsNumber(), row.number);
    }

    Types::MathPlaceholder empty;
    EXPECT_FALSE(empty.IsSet());
    // Without a value there is no type to report, so Type and IsNumber throw instead of returning
    // a default. Callers have to ask IsSet first.
    EXPECT_THROW(empty.Type(), std::bad_optional_access);
    EXPECT_THROW(empty.IsNumber(), std::bad_optional_access);
    // The label is separate from the value and can be given to a placeholder that has none.
    empty.SetLabel(L"HAADF");
    EXPECT_EQ(empty.label, L"HAADF");
}

TEST(FeatureNames, NameTables)
{
    struct TypeRow
    {
        int type;
        const wchar_t* name;
    };
    // Values on both sides of the named range 0 to 2 are tried, since an enum built from an
    // integer can hold numbers without an enumerator.
    for (const TypeRow& row : {TypeRow{0, L"Spectrum Image"}, TypeRow{1, L"Integrated Spectrum"},
                               TypeRow{2, L"Spectrum Profile"}, TypeRow{3, L"Unknown"}, TypeRow{-1, L"Unknown"}})
        EXPECT_EQ(Types::QuantificationSettingsTypeName(Types::QuantificationSettingsType{row.type}), row.name) << row.type;

    // Here the named range is 0 to 3, and the fallback text differs from the one in the table
    // above.
    for (const TypeRow& row : {TypeRow{0, L"int"}, TypeRow{1, L"net"}, TypeRow{2, L"at"}, TypeRow{3, L"wt"},
                               TypeRow{4, L"unknown type"}, TypeRow{-2, L"unknown type"}})
        EXPECT_EQ(Types::QuantificationModeName(Types::QuantificationMode{row.type}), row.name) << row.type;

    struct SegmentRow
    {
        int index;
        const char* name;
        bool single;
    };
    // Having a name does not make an index a single segment: 5 and 6 name differences of two
    // segments and are not single. Indices 0, 7 and -1 have an empty name.
    for (const SegmentRow& row :
         {SegmentRow{0, "", false}, SegmentRow{1, "A", true}, SegmentRow{2, "B", true}, SegmentRow{3, "C", true},
          SegmentRow{4, "D", true}, SegmentRow{5, "A - C", false}, SegmentRow{6, "B - D", false},
          SegmentRow{7, "", false}, SegmentRow{-1, "", false}})
    {
        EXPECT_EQ(Types::SegmentName(row.index), row.name) << row.index;
        EXPECT_EQ(Types::IsSingleSegment(row.index), row.single) << row.index;
    }

    // IsSegmentDetector is wider than IsSingleSegment: it has to accept the difference detector as
    // well as the single segment.
    const Types::DetectorType* segment = Types::DetectorType::FromName(DetectorNames::g_df4C);
    const Types::DetectorType* difference = Types::DetectorType::FromName(DetectorNames::g_bMinusD);
    EXPECT_TRUE(Types::IsSegmentDetector(*segment));
    EXPECT_TRUE(Types::IsSegmentDetector(*difference));
    EXPECT_FALSE(Types::IsSegmentDetector(Types::DetectorType(Types::EelsTag{})));
}

TEST(FeatureNames, DpcComponentNamesAreSafeToLookUpFromManyThreads)
{
    struct Row
    {
        int key;
        const char* name;
    };
    // Keys 5 and 6 give the same texts as SegmentName, but 7 is "iDPC" here and empty there. Key 1
    // is a single segment there and has no name here.
    for (const Row& row : {Row{5, "A - C"}, Row{6, "B - D"}, Row{7, "iDPC"}, Row{8, "dDPC"}, Row{9, "DPC"}, Row{1, ""}})
        EXPECT_EQ(Types::DpcComponentName(Types::DpcType{row.key}), row.name) << row.key;

    // Unknown keys are added while other threads read: each thread asks for keys nobody asked
    // for yet, interleaved with known ones.
    std::atomic<int> wrong{0};
    // The threads count mismatches in the atomic, and the test asserts once on the total after
    // they have finished.
    std::vector<std::thread> threads;
    for (int t = 0; t < 6; ++t)
        threads.emplace_back([t, &wrong] {
            for (int i = 0; i < 200; ++i)
            {
                // Thread t asks for keys 1000 + t * 200 up to 199 more: thread 0 takes 1000 to
                // 1199, thread 5 takes 2000 to 2199. The ranges do not overlap, so 1200 different
                // unknown keys are looked up.
                if (!Types::DpcComponentName(Types::DpcType{1000 + t * 200 + i}).empty())
                    ++wrong;
                if (Types::DpcComponentName(Types::DpcType::Dpc) != "DPC")
                    ++wrong;
            }
        });
    // Joining comes before the total is read, and it keeps the captured counter alive for the
    // threads. Destroying a joinable std::thread would end the program.
    for (auto& thread : threads)
        thread.join();
    EXPECT_EQ(wrong.load(), 0);
    // Thread 0 has already asked for key 1000, so this checks that a repeated lookup of an unknown
    // key stays empty.
    EXPECT_EQ(Types::DpcComponentName(Types::DpcType{1000}), "");
}

TEST(DpcPreset, CompositeLookupAndComparisons)
{
    using Types::DpcComposite;
    using Types::DpcCompositeIndex;
    using Types::DpcPreset;
    const double sigma = 0.3;
    // The next double above 0.3, about 5.6e-17 away. An exact comparison would see a difference;
    // the preset comparison must not.
    const double sigmaLastBit = std::nextafter(sigma, 1.0);

    DpcPreset preset;
    // The first composite is displayed and unfiltered, the second is the reverse. That lets the
    // flag rows below make a real change by setting a false flag to true.
    preset.composites = {DpcComposite{Types::DpcType::IDpc, true, false, sigma},
                         DpcComposite{Types::DpcType::DDpc, false, true, 2.0}};
    preset.detectorRotation = 0.25;
    preset.detectorRotationOffset = -1.0;

    struct IndexRow
    {
        int index;
        Types::DpcType type;
    };
    // With two composites, index 5 also gives the second one rather than throwing.
    for (const IndexRow& row : {IndexRow{0, Types::DpcType::IDpc}, IndexRow{1, Types::DpcType::DDpc},
                                IndexRow{5, Types::DpcType::DDpc}})
        EXPECT_EQ(preset.Composite(DpcCompositeIndex{row.index}).dpcType, row.type) << row.index;
    DpcPreset single;
    single.composites.resize(1);
    EXPECT_NO_THROW(single.Composite(DpcCompositeIndex::First));
    try
    {
        // An index that resolves to the second composite must throw when there is just one, and
        // the exact exception text is part of what is checked.
        single.Composite(DpcCompositeIndex::Second);
        ADD_FAILURE() << "no exception";
    }
    catch (const std::out_of_range& e)
    {
        EXPECT_STREQ(e.what(), "invalid vector subscript");
    }
    DpcPreset none;
    // Cleared explicitly, so the case does not depend on how many composites a default preset
    // starts with.
    none.composites.clear();
    EXPECT_THROW(none.Composite(DpcCompositeIndex::First), std::out_of_range);

    struct Row
    {
        const char* name;
        std::function<void(DpcPreset&)> change;
        bool differs;
    };
    // Equality has a tolerance: a last-bit change is ignored, while 0.3 to 0.31 and -1.0 to -1.001
    // count as changes. NaN must count as a difference, which a test of the form "distance greater
    // than tolerance" would miss, because comparisons with NaN are false.
    const std::vector<Row> rows = {
        {"unchanged", [](DpcPreset&) {}, false},
        {"sigma in the last bit", [&](DpcPreset& p) { p.composites[0].gaussianHighPassSigma = sigmaLastBit; }, false},
        {"rotation in the last bit", [](DpcPreset& p) { p.detectorRotation = std::nextafter(0.25, 0.0); }, false},
        {"sigma", [](DpcPreset& p) { p.composites[0].gaussianHighPassSigma = 0.31; }, true},
        {"type", [](DpcPreset& p) { p.composites[1].dpcType = Types::DpcType::Dpc; }, true},
        {"display flag", [](DpcPreset& p) { p.composites[1].display = true; }, true},
        {"filter flag", [](DpcPreset& p) { p.composites[0].filter = true; }, true},
        {"segment displays", [](DpcPreset& p) { p.segmentDisplays = true; }, true},
        {"composite count", [](DpcPreset& p) { p.composites.pop_back(); }, true},
        {"rotation", [](DpcPreset& p) { p.detectorRotation = 0.26; }, true},
        {"rotation offset", [](DpcPreset& p) { p.detectorRotationOffset = -1.001; }, true},
        {"rotation NaN", [](DpcPreset& p) { p.detectorRotation = std::nan(""); }, true},
    };
    for (const Row& row : rows)
    {
        SCOPED_TRACE(row.name);
        // A fresh copy for each row keeps one row's change from leaking into the next.
        DpcPreset changed = preset;
        row.change(changed);
        // Both operand orders and both operators are checked, so the comparison must be symmetric,
        // also for NaN and unequal composite counts, and == must be the opposite of !=.
        EXPECT_EQ(changed != preset, row.differs);
        EXPECT_EQ(preset != changed, row.differs);
        EXPECT_EQ(changed == preset, !row.differs);
    }
}

// ---- The feature and maths-dialog pairs across two threads --------------------------------------

namespace FeatureBindingTest {

// Has no lock: its calls are expected on the test's own thread, which also reads the lists. The
// recorded thread ids verify that expectation.
class FeatureViewRecorder : public QObject, public View::IFeature
{
public:
    // Both lists grow together, so entry i of threads tells where entry i of calls ran.
    void Note(std::string call)
    {
        calls.push_back(std::move(call));
        threads.push_back(std::this_thread::get_id());
    }
    void SetDataSelection(std::shared_ptr<Presenter::EdsDataSelection> s) override { Note(s ? "selection" : "none"); }
    void ShowDataSelection(bool show) override { Note(show ? "show selection" : "hide selection"); }
    void ShowSegmentSpectra(bool show) override { Note(show ? "show segments" : "hide segments"); }
    void SetSpectraExportTags(std::vector<std::wstring> tags) override
    {
        std::string text = "tags";
        // Narrows character by character, which keeps the text intact for plain ASCII tags such as
        // the ones used here.
        for (const auto& tag : tags)
            text += " " + std::string(tag.begin(), tag.end());
        Note(text);
    }
    void SetFeatureReady(bool ready) override { Note(ready ? "ready" : "not ready"); }
    std::vector<std::string> calls;
    std::vector<std::thread::id> threads;
};

class FeatureModelRecorder : public AttachedModel<Model::IFeature, Presenter::Feature>
{
public:
    using AttachedModel::AttachedModel;
    void ShowSegmentSpectra(bool show) override { Note(show ? "show" : "hide"); }
    void ExportSpectraCompositionAndLines(const Types::ExportQuantificationSettings& s) override
    {
        // Of the whole request, the mode alone is recorded; mode 2 becomes "export 2".
        Note("export " + std::to_string(s.mode));
    }
    void Note(std::string call)
    {
        std::lock_guard lock(mutex);
        calls.push_back(std::move(call));
        threads.push_back(std::this_thread::get_id());
    }
    std::mutex mutex;
    std::vector<std::string> calls;
    std::vector<std::thread::id> threads;
};

class MathDialogViewRecorder : public QObject, public View::IMathDialog
{
public:
    void ClearEquation() override { labels.emplace_back(L"<cleared>"); }
    // Appends instead of replacing, so labels delivered twice would show up as duplicates in the
    // comparison.
    void SetDisplayLabels(const std::list<std::wstring>& l) override { labels.insert(labels.end(), l.begin(), l.end()); }
    std::vector<std::wstring> labels;
};

class MathDialogModelRecorder : public AttachedModel<Model::IMathDialog, Presenter::MathDialog>
{
public:
    MathDialogModelRecorder(Threading::BackgroundWorker& worker, std::shared_ptr<Presenter::MathDialog> presenter)
        : AttachedModel(worker, std::move(presenter))
    {
        // Sent during construction, before the test attaches a view. The presenter has to hold the
        // labels until then.
        View().SetDisplayLabels({L"A: HAADF", L"B: DF4-A"});
    }
    // Receives its own equation by value and moves it into the list, so the stored root is the one
    // that was delivered and no further clone is made here.
    void CreateMathFeature(Types::MathEquation equation) override
    {
        std::lock_guard lock(mutex);
        received.push_back(std::move(equation));
        ranOn = std::this_thread::get_id();
    }
    std::mutex mutex;
    std::vector<Types::MathEquation> received;
    std::thread::id ranOn;
};

} // namespace FeatureBindingTest

TEST(FeatureBinding, ViewCallsArriveInOrderOnTheGuiThreadAndRequestsRunOnTheWorker)
{
    Threading::BackgroundWorker worker("feature model");
    auto presenter = std::make_shared<Presenter::Feature>();
    std::unique_ptr<FeatureModelRecorder> model;
    // The model attaches in its constructor and therefore has to be built on the worker. The three
    // view calls are made while no view is attached.
    worker.Call([&] {
        model = std::make_unique<FeatureModelRecorder>(worker, presenter);
        auto& view = presenter->GetViewSource();
        view.SetDataSelection(std::make_shared<Presenter::EdsDataSelection>());
        view.ShowDataSelection(true);
        view.SetFeatureReady(true);
    });
    FeatureViewRecorder view;
    presenter->GetViewSource().AttachView(view);
    // Checked without processing events: attaching replays the held state directly, in the order
    // in which it was sent.
    EXPECT_EQ(view.calls, (std::vector<std::string>{"selection", "show selection", "ready"}));

    worker.Call([&] {
        presenter->GetViewSource().ShowSegmentSpectra(true);
        presenter->GetViewSource().SetSpectraExportTags({L"Sum", L"Segment 1"});
        presenter->GetViewSource().ShowSegmentSpectra(false);
    });
    // Three replayed calls plus three new ones make six. The new ones are queued to this thread,
    // so its events must be processed for them to arrive. ASSERT ends the test before entries 3 to
    // 5 are read if they do not.
    ASSERT_TRUE(ProcessEventsUntil([&] { return view.calls.size() == 6; }));
    EXPECT_EQ(view.calls[3], "show segments");
    EXPECT_EQ(view.calls[4], "tags Sum Segment 1");
    // Both ShowSegmentSpectra calls must arrive, around the tags. Merging them into the latest
    // value would lose "show segments" and the order.
    EXPECT_EQ(view.calls[5], "hide segments");
    for (const auto& id : view.threads)
        EXPECT_EQ(id, std::this_thread::get_id());

    Types::ExportQuantificationSettings request;
    request.mode = 2;
    // The request is captured by copy, so the worker does not depend on this local variable.
    presenter->GetModelSource().Invoke([request](Model::IFeature& m) { m.ExportSpectraCompositionAndLines(request); });
    presenter->GetModelSource().Invoke([](Model::IFeature& m) { m.ShowSegmentSpectra(true); });
    // An empty round trip through the worker gives the requests queued above their turn before the
    // recorder is read.
    worker.Call([] {});
    // The checks run on the worker, so get_id here is the worker's id and the lists are read on
    // the thread that fills them.
    worker.Call([&] {
        EXPECT_EQ(model->calls, (std::vector<std::string>{"export 2", "show"}));
        for (const auto& id : model->threads)
            EXPECT_EQ(id, std::this_thread::get_id());
    });
    // The view is a local object and must be detached before it goes out of scope, or the
    // presenter would keep a reference to a destroyed view.
    presenter->GetViewSource().DetachView(view);
    // Destroying the model detaches it, which belongs on the worker. Left to the unique_ptr at the
    // end of the test, it would happen on the test's thread.
    worker.Call([&] { model.reset(); });
}

TEST(MathDialogBinding, LabelsAreReplayedAndTheEquationReachesTheModelAsItsOwnCopy)
{
    Threading::BackgroundWorker worker("maths dialog model");
    auto presenter = std::make_shared<Presenter::MathDialog>();
    std::unique_ptr<MathDialogModelRecorder> model;
    worker.Call([&] { model = std::make_unique<MathDialogModelRecorder>(worker, presenter); });
    MathDialogViewRecorder view;
    presenter->GetViewSource().AttachView(view);
    // The exact list also shows that attaching adds no "<cleared>" entry and delivers the labels
    // once.
    EXPECT_EQ(view.labels, (std::vector<std::wstring>{L"A: HAADF", L"B: DF4-A"}));

    Types::MathEquation equation(Binary("*", Image(L"a"), Number(3.0)));
    presenter->GetModelSource().CreateMathFeature(equation);
    // An equation without a root must cross the threads as well and arrive as a second request,
    // not be dropped.
    presenter->GetModelSource().CreateMathFeature(Types::MathEquation());
    worker.Call([] {});
    worker.Call([&] {
        // ASSERT leaves just this lambda, which is enough to guard the indexing below; the
        // detaching and the reset after it still run.
        ASSERT_EQ(model->received.size(), 2u);
        EXPECT_EQ(model->ranOn, std::this_thread::get_id());
        // A different root with equal operands shows that the model works on a clone, so the
        // sender may change or destroy its equation afterwards.
        EXPECT_NE(model->received[0].GetRoot(), equation.GetRoot());
        EXPECT_EQ(DescribeAll(model->received[0].GetOperands()), DescribeAll(equation.GetOperands()));
        EXPECT_EQ(model->received[1].GetRoot(), nullptr);
    });
    presenter->GetViewSource().DetachView(view);
    worker.Call([&] { model.reset(); });
}

} // namespace FeatureBindingTests

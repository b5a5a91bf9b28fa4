/*
 * Drives a PropertyDisplayPresenter with property objects of many kinds and checks both directions
 * of its traffic. Showing an object builds labelled rows; changes in the object are written to
 * those rows, and edits in the rows are routed back to the object, without the first kind
 * returning as the second. The tests read rows by label through the helpers below and imitate
 * edits by setting values on the property managers or in an opened editor. Statistics are
 * throttled, so their tests run on a simulated clock. The last test covers the service that puts
 * the panel into the side panel and forwards objects to it.
 */
#include "IUIService.h"
#include "ObjectPropertyService.h"
#include "PropertyDisplayPresenter.h"
#include "ToolsTestApp.h"

#include "PropertyBrowser/QtTreePropertyBrowser.h"
#include "QyrClock/Clock.h"
#include "Types/Statistics.h"
#include "Units/SIFormatting.h"
#include "Widgets/Properties.h"

#include <QDoubleSpinBox>
#include <QSignalSpy>
#include <QTest>

#include <gtest/gtest.h>

#include <functional>
#include <memory>

namespace PropertyDisplayTests {

using namespace std::chrono_literals;
namespace Shell = Qyr::Oskel::ShellLib;
namespace W = Qyr::Oskel::Widgets;
using Shell::PropertyDisplayPresenter;

// Gives the text of a row, or a marker text for a missing label, so that a wrong label shows up as
// a readable mismatch.
QString Text(PropertyDisplayPresenter& panel, const QString& label)
{
    QtProperty* row = panel.Row(label);
    return row ? row->valueText() : QString("<no row>");
}

// The label must be on the panel: unlike Text, this has no answer of its own for a missing row.
double Number(PropertyDisplayPresenter& panel, const QString& label)
{
    return panel.DoubleManager()->value(panel.Row(label));
}

// Finds top-level rows only; the parts of a compound row, such as the numbers of a rectangle, are
// sub-properties and have to be reached through their row.
QtBrowserItem* ItemOf(PropertyDisplayPresenter& panel, const QString& label)
{
    return panel.Browser()->topLevelItem(panel.Row(label));
}

// Expected texts are produced by the same formatter the program links, so the tests check which
// unit and how many decimals a row uses, not the formatter's own spelling.
QString SI(double value, const wchar_t* unit, int decimals)
{
    return QString::fromStdWString(Qyr::Oskel::Formatting::SI(value, unit, decimals));
}

// Stand-in objects of every kind, filled with plain values.
struct Objects {
    W::RectFProperty rectF{L"Rectangle"};
    W::PointFProperty pointF{L"Point"};
    W::BeamPosProperty beam{L"Beam"};
    W::AreaProperty area{L"Area"};
    W::CameraImageDisplayProperty camera{L"Camera image"};
    W::StemImageDisplayProperty stem{L"STEM image"};
    W::ColorMixDisplayProperty mix{L"Colour mix"};
    W::LineProfileProperty line{L"Line"};
    W::RadialProfileProperty radial{L"Radial"};
    W::ShapeProperty shape{L"Shape"};
    W::SpectrumWidgetProperty spectrum{L"Spectrum"};
    W::EdsPositionProperty eds{L"EDS"};
    W::RangeMarkerProperty range{L"Range"};
    W::EnergyWindowProperty window{L"Window"};
    W::MarkerPositionProperty marker{L"Marker"};
    W::RangeMarkerProfileProperty profile{L"Profile"};

    Objects()
    {
        // The size in the second argument bounds the rows: 512 x 256 gives X a range of 0 to 511
        // and Y one of 0 to 255.
        beam.SetValue(QPointF(10, 20), QRect(0, 0, 512, 256));
        area.SetValue(QRect(1, 2, 30, 40), QRect(0, 0, 100, 100), {"3 nm", "4 nm"});
        W::DisplayProperty::Texts texts{"512 x 512", "1 nm", "512 nm", "EF-Kestro", "5 e/A2", "6 e/A2",
                                        {"0", "100", "50.0", "2.5"}, "10:00", "2 us"};
        // Camera, STEM and colour mix get the same texts, dose values included. Which of them
        // appear depends on the kind: the STEM image shows no dose rows.
        camera.SetTexts(texts);
        camera.SetCameraTexts({"100 kx", "1 s", "2", "Gain", "Counting"});
        stem.SetTexts(texts);
        mix.SetTexts(texts);
        W::SpectrumWidgetProperty::Values values;
        values.name = "Sum spectrum";
        spectrum.SetValues(values);
        eds.SetValue(6400, 120, "Fe Ka, Mn Kb");
        range.SetRange({100, 200});
        // The width rows follow from these numbers: 100 to 250 gives 150 here, 100 to 200 gives
        // 100 for the range marker, and positions 2 to 8 give 6 for the profile.
        window.SetRange({100, 250});
        window.SetSpectrumName(L"Map spectrum");
        marker.SetPosition(12.5, "-");
        profile.SetPositions(2, 8);
    }

    // The STEM image is not in this list, so a test that needs it must name it. The pointers lead
    // into this struct and are valid only as long as it lives.
    std::vector<W::IObjectProperty*> All()
    {
        return {&rectF, &pointF, &beam, &area, &camera, &mix, &line, &radial, &shape, &spectrum, &eds, &range, &window, &marker, &profile};
    }
};

// Compares the full list of labels, so a missing, added or moved row fails as well as a misspelt
// one.
TEST(PropertyRows, EachKindShowsItsRowsInOrder)
{
    ToolsTestApp::Instance();
    Objects objects;
    PropertyDisplayPresenter panel(nullptr);
    // The common start of the three image displays; their lists leave out the title row.
    const QStringList image = {"Image size", "Pixel size", "Field of view"};
    struct Case {
        W::IObjectProperty* object;
        QStringList labels;
    };
    const std::vector<Case> cases = {
        {&objects.rectF, {"Title", "Position, W x H (px)"}},
        {&objects.pointF, {"Title", "Position (px)"}},
        {&objects.beam, {"Title", "X (px)", "Y (px)"}},
        {&objects.area, {"Title", "Area (px)"}},
        {&objects.stem, image + QStringList{"Statistics", "Minimum", "Maximum", "Mean", "Standard deviation", "Acquisition",
                                            "Acquisition start", "Dwell time"}},
        // The camera image sets the mode "ZIV", so the dose rows of its detector show.
        {&objects.camera, image + QStringList{"Detector dose", "Specimen dose", "Statistics", "Minimum", "Maximum", "Mean",
                                              "Standard deviation", "Acquisition", "Acquisition start", "Magnification",
                                              "Exposure time", "Binning", "Image correction", "Mode"}},
        {&objects.mix, image + QStringList{"Detector dose", "Specimen dose", "Acquisition", "Acquisition start", "Dwell time",
                                           "Display", "Blend factor"}},
        {&objects.shape, {"Title", "Label", "Color", "Font", "Position (px)", "Position, W x H (px)"}},
        {&objects.line, {"Title", "Label", "Color", "Font", "Position (px)", "Position, W x H (px)"}},
        {&objects.radial, {"Title", "Label", "Color", "Font", "Position (px)", "Position, W x H (px)"}},
        {&objects.spectrum, {"Title", "Name", "Dispersion", "Offset", "X axis Begin (eV)", "X axis End (eV)", "Y axis Begin (Counts)",
                             "Y axis End (Counts)", "Shaping time", "Electronics noise"}},
        {&objects.eds, {"Title", "Energy (eV)", "Counts", "Candidates L1", "Candidates L2", "Candidates L3", "Candidates L4"}},
        {&objects.range, {"Title", "Begin (eV)", "End (eV)", "Width (eV)"}},
        {&objects.window, {"Title", "Applies to", "Begin (eV)", "End (eV)", "Width (eV)", "Minimum", "Maximum", "Sum", "Average",
                           "Standard deviation"}},
        {&objects.marker, {"Title", "Position (px)", "Position"}},
        {&objects.profile, {"Title", "Begin", "End", "Width", "Begin (px)", "End (px)", "Integration Width (px)"}},
    };
    for (const Case& c : cases)
    {
        panel.ShowProperties(c.object);
        QStringList expected = c.labels;
        // Adds the title row for the image lists, so each expected list starts with it.
        if (expected.first() != "Title")
            expected.prepend("Title");
        EXPECT_EQ(panel.Labels(), expected) << c.object->GetTypeKey();
        // The object's title appears as the name of this row, not as its value.
        EXPECT_EQ(panel.Row("Title")->propertyName(), QString::fromStdWString(c.object->GetTitle()));
    }
}

// Shows that ranges and editability belong to the kind, not to the label: "Width (eV)" can be
// edited for an energy window but not for a range marker, though both have one decimal and a
// minimum of 0.
TEST(PropertyRows, NumbersDecimalsRangesAndEditability)
{
    ToolsTestApp::Instance();
    Objects objects;
    PropertyDisplayPresenter panel(nullptr);
    struct Case {
        W::IObjectProperty* object;
        const char* label;
        double value;
        int decimals;
        bool editable;
        double minimum;
        double maximum;
    };
    // As a limit this means unbounded: it is the largest finite double, and its negative is the
    // lowest.
    const double huge = std::numeric_limits<double>::max();
    const std::vector<Case> cases = {
        {&objects.beam, "X (px)", 10, 0, true, 0, 511},
        {&objects.beam, "Y (px)", 20, 0, true, 0, 255},
        {&objects.mix, "Blend factor", 0.5, 3, true, 0, 1},
        {&objects.spectrum, "X axis End (eV)", 20000, 0, true, -huge, huge},
        {&objects.spectrum, "Y axis Begin (Counts)", 0, 0, true, 0, huge},
        {&objects.eds, "Energy (eV)", 6400, 1, true, -huge, huge},
        {&objects.eds, "Counts", 120, 0, false, -huge, huge},
        {&objects.range, "Width (eV)", 100, 1, false, 0, huge},
        {&objects.window, "Width (eV)", 150, 1, true, 0, huge},
        {&objects.window, "Begin (eV)", 100, 1, true, -huge, huge},
        {&objects.marker, "Position (px)", 12.5, 1, true, -huge, huge},
        {&objects.profile, "Integration Width (px)", 6, 1, true, -huge, huge},
    };
    for (const Case& c : cases)
    {
        panel.ShowProperties(c.object);
        QtProperty* row = panel.Row(c.label);
        // Ends the whole test, not just this case, since the checks below would use a null row.
        ASSERT_NE(row, nullptr) << c.label;
        EXPECT_EQ(panel.DoubleManager()->value(row), c.value) << c.label;
        EXPECT_EQ(panel.DoubleManager()->decimals(row), c.decimals) << c.label;
        EXPECT_EQ(row->isEditable(), c.editable) << c.label;
        EXPECT_EQ(panel.DoubleManager()->minimum(row), c.minimum) << c.label;
        EXPECT_EQ(panel.DoubleManager()->maximum(row), c.maximum) << c.label;
    }
    panel.ShowProperties(&objects.spectrum);
    // The spin step is 10 eV on this axis. The row and the dispersion below come from default
    // values, as the object was given only a name.
    EXPECT_EQ(panel.DoubleManager()->singleStep(panel.Row("X axis Begin (eV)")), 10);
    EXPECT_EQ(Text(panel, "Dispersion"), SI(10, L"eV", 1));
    panel.ShowProperties(&objects.window);
    EXPECT_EQ(Text(panel, "Applies to"), "Map spectrum");
    EXPECT_FALSE(panel.Row("Applies to")->isEditable());
}

// Text is split into exactly four lines of at most 37 characters, and unused lines are empty. No
// widget is involved, so this test needs no application object.
TEST(PropertyRows, CandidateLines)
{
    struct Case {
        QString text;
        QStringList lines;
    };
    // The first 37 characters reach into "Sc Kb". The last ", " before that ends at character 34,
    // so the line breaks there, keeps its comma and loses the space: 33 characters. The rest is
    // split the same way, and the 10 characters left over form the third line.
    const QString longList = "Fe Ka, Mn Kb, Cr Ka, V Kb, Ti Ka, Sc Kb, Ca Ka, K Kb, Ar Ka, Cl Kb, S Ka, P Kb";
    // In the last case each part is 35 characters plus ", ", which fills the window of 37 exactly,
    // so the separator at its very end still counts as a break. A text of exactly 37 characters
    // stays on one line.
    const std::vector<Case> cases = {
        {"", {"", "", "", ""}},
        {"  Fe Ka, Mn Kb  ", {"Fe Ka, Mn Kb", "", "", ""}},
        {QString(37, 'a'), {QString(37, 'a'), "", "", ""}},
        {longList, {"Fe Ka, Mn Kb, Cr Ka, V Kb, Ti Ka,", "Sc Kb, Ca Ka, K Kb, Ar Ka, Cl Kb,", "S Ka, P Kb", ""}},
        // No ", " in a line's window: the line breaks at 37 characters.
        {QString(50, 'b'), {QString(37, 'b'), QString(13, 'b'), "", ""}},
        {"Fe Ka, " + QString(80, 'c'), {"Fe Ka,", QString(37, 'c'), QString(37, 'c'), QString(6, 'c')}},
        // The fourth line loses a trailing comma; text after it is not shown.
        {"a1234567890123456789012345678901234, b1234567890123456789012345678901234, "
                                       "c1234567890123456789012345678901234, d1234567890123456789012345678901234, e",
         {"a1234567890123456789012345678901234,", "b1234567890123456789012345678901234,",
          "c1234567890123456789012345678901234,", "d1234567890123456789012345678901234"}},
    };
    for (const Case& c : cases)
        EXPECT_EQ(Shell::CandidateLines(c.text), c.lines) << c.text.toStdString();
}

// A dash stands in for the physical text while there is no calibration; the pixel rows have their
// numbers regardless.
TEST(PropertyRows, MarkersWithoutCalibrationShowADash)
{
    ToolsTestApp::Instance();
    Objects objects;
    PropertyDisplayPresenter panel(nullptr);
    panel.ShowProperties(&objects.marker);
    EXPECT_EQ(Number(panel, "Position (px)"), 12.5);
    EXPECT_EQ(Text(panel, "Position"), "-");
    W::MarkerPositionProperty calibrated(L"Calibrated");
    calibrated.SetPosition(7, "1.5 nm");
    panel.ShowProperties(&calibrated);
    // With a physical text, the pixel row takes its number from the next position change: 0 right
    // after showing, 8 once SetPosition(8) has been called.
    EXPECT_EQ(Number(panel, "Position (px)"), 0);
    EXPECT_EQ(Text(panel, "Position"), "1.5 nm");
    calibrated.SetPosition(8, "1.7 nm");
    EXPECT_EQ(Number(panel, "Position (px)"), 8);

    panel.ShowProperties(&objects.profile);   // uncalibrated: texts of 0
    EXPECT_EQ(Text(panel, "Begin"), "-");
    EXPECT_EQ(Text(panel, "Width"), "-");
    EXPECT_EQ(Number(panel, "Begin (px)"), 2);
    W::RangeMarkerProfileProperty measured(L"Measured");
    // The calibration is set before the positions, so the object already has it when the panel
    // builds the rows.
    measured.SetCalibration(0.5);
    measured.SetPositions(2, 8);
    panel.ShowProperties(&measured);
    // 6 is the distance between the positions 2 and 8.
    EXPECT_EQ(Text(panel, "Width"), measured.GetStringForLength(6));
    // Guards the line above, which would also hold if both sides were dashes.
    EXPECT_NE(Text(panel, "Width"), "-");
}

// The last member of Statistics selects the format. With 1, the four rows use the uncertainty
// formatter; with 0, the minimum has no decimals and the mean and standard deviation have one.
TEST(PropertyRows, StatisticsFormatting)
{
    ToolsTestApp::Instance();
    // Declared before the panel, so it is destroyed after it and the panel never outlives the
    // simulated time.
    Qyr::Clock::ScopedSimulatedTime simulated(Qyr::Clock::Mode::Simulated);
    Objects objects;
    PropertyDisplayPresenter panel(nullptr);
    panel.ShowProperties(&objects.stem);
    const auto uncertain = [](double v) { return QString::fromStdWString(Qyr::Oskel::Formatting::SIUsingUncertainty(v, L"", 2)); };

    Qyr::Oskel::Types::Statistics integer{-2000, 500, 12.25, 3.5, 1};
    emit objects.stem.ImageStatisticsChanged(QVariant::fromValue(integer));
    EXPECT_EQ(Text(panel, "Minimum"), uncertain(-2000));
    EXPECT_EQ(Text(panel, "Maximum"), uncertain(500));
    EXPECT_EQ(Text(panel, "Mean"), uncertain(12.25));
    EXPECT_EQ(Text(panel, "Standard deviation"), uncertain(3.5));

    // Statistics are let through once per 300 ms; without this step the second set would be held
    // back and the old texts would still be there.
    Qyr::Clock::Advance(300ms);
    Qyr::Oskel::Types::Statistics real{-2000, 500, 12.25, 3.5, 0};
    emit objects.stem.ImageStatisticsChanged(QVariant::fromValue(real));
    EXPECT_EQ(Text(panel, "Minimum"), SI(-2000, L"", 0));
    EXPECT_EQ(Text(panel, "Mean"), SI(12.25, L"", 1));
    EXPECT_EQ(Text(panel, "Standard deviation"), SI(3.5, L"", 1));
}

// The first update shows at once, later ones within 300 ms are held, and after that time only the
// newest appears: of 1, 2 and 3 the panel shows 1 and then 3, never 2.
TEST(PropertyRows, StatisticsPassTheThrottle)
{
    ToolsTestApp::Instance();
    Qyr::Clock::ScopedSimulatedTime simulated(Qyr::Clock::Mode::Simulated);
    Objects objects;
    PropertyDisplayPresenter panel(nullptr);
    panel.ShowProperties(&objects.stem);
    const auto send = [&](double minimum) {
        emit objects.stem.ImageStatisticsChanged(QVariant::fromValue(Qyr::Oskel::Types::Statistics{minimum, 0, 0, 0, 0}));
    };
    send(1);
    EXPECT_EQ(Text(panel, "Minimum"), SI(1, L"", 0));
    send(2);
    send(3);
    // Runs the event loop for a moment, so that an update released too early would have its chance
    // to appear. Real waiting does not move the simulated clock; Advance does.
    QTest::qWait(25);
    EXPECT_EQ(Text(panel, "Minimum"), SI(1, L"", 0));   // within 300 ms: held back
    Qyr::Clock::Advance(300ms);
    // The held value is written from the event loop, so advancing the clock is followed by a short
    // wait before reading the row.
    QTest::qWait(25);
    EXPECT_EQ(Text(panel, "Minimum"), SI(3, L"", 0));   // the latest
}

// No object and an unknown object look different: null gives a title row without a value, while a
// kind the panel has no builder for gives no rows, not even a title. A new panel starts in the
// first state.
TEST(PropertyPanel, NothingSelectedAndUnknownKinds)
{
    ToolsTestApp::Instance();
    PropertyDisplayPresenter panel(nullptr);
    EXPECT_EQ(panel.objectName(), "PropertyDisplay");
    EXPECT_EQ(panel.windowTitle(), "Object Properties");
    EXPECT_EQ(panel.Labels(), QStringList{"Title"});
    Objects objects;
    panel.ShowProperties(&objects.range);
    panel.ShowProperties(nullptr);
    EXPECT_EQ(panel.Labels(), QStringList{"Title"});
    EXPECT_EQ(panel.Row("Title")->propertyName(), "No object selected");
    EXPECT_FALSE(panel.Row("Title")->hasValue());

    // A kind without builder: the panel stays empty.
    struct OddKind : W::IObjectProperty {
        OddKind() : W::IObjectProperty("TEAPOT", L"Teapot") {}
    } odd;
    panel.ShowProperties(&odd);
    EXPECT_TRUE(panel.Labels().isEmpty());
    EXPECT_EQ(panel.Browser()->topLevelItems().size(), 0);
}

// Sets numbers on the panel's manager, as an editor would, and asks the object what arrived.
// Changing one number must leave its partner alone: the beam goes from (10, 20) to (10, 30) when
// only Y is edited, and a new window begin of 90 keeps the end at 250.
TEST(PropertyPanel, EditRouting)
{
    ToolsTestApp::Instance();
    Objects objects;
    PropertyDisplayPresenter panel(nullptr);
    struct Case {
        W::IObjectProperty* object;
        QString label;
        double value;
        std::function<bool(Objects&)> received;
    };
    // A changed width moves the end and keeps the start: 40 turns 100 to 250 into 100 to 140, and
    // 10 turns the profile's 2 to 8 into 2 to 12.
    const std::vector<Case> cases = {
        {&objects.beam, "Y (px)", 30, [](Objects& o) { return o.beam.Requested() == QPointF(10, 30); }},
        {&objects.mix, "Blend factor", 0.25, [](Objects& o) { return o.mix.BlendFactor() == 0.25; }},
        {&objects.window, "Width (eV)", 40, [](Objects& o) { return o.window.Range() == std::pair<double, double>(100, 140); }},
        {&objects.window, "Begin (eV)", 90, [](Objects& o) { return o.window.Range() == std::pair<double, double>(90, 250); }},
        {&objects.window, "End (eV)", 300, [](Objects& o) { return o.window.Range() == std::pair<double, double>(100, 300); }},
        {&objects.spectrum, "Y axis End (Counts)", 500, [](Objects& o) { return o.spectrum.GetMaxCount() == 500; }},
        {&objects.eds, "Energy (eV)", 7000, [](Objects& o) { return o.eds.Energy() == 7000; }},
        {&objects.marker, "Position (px)", 30, [](Objects& o) { return o.marker.Position() == 30; }},
        {&objects.profile, "Integration Width (px)", 10,
         [](Objects& o) { return o.profile.PositionStart() == 2 && o.profile.PositionEnd() == 12; }},
    };
    for (const Case& c : cases)
    {
        // The objects named in the table serve only as keys here. Fresh ones receive the edit, so
        // the three window cases each start from 100 to 250 and do not see one another's changes.
        Objects fresh;
        W::IObjectProperty* object = nullptr;
        // Each case on fresh objects, found by type key and title.
        for (W::IObjectProperty* candidate : fresh.All())
            if (candidate->GetTypeKey() == c.object->GetTypeKey() && candidate->GetTitle() == c.object->GetTitle())
                object = candidate;
        // Also catches a table entry that All() does not list, such as the STEM image.
        ASSERT_NE(object, nullptr);
        panel.ShowProperties(object);
        panel.DoubleManager()->setValue(panel.Row(c.label), c.value);
        EXPECT_TRUE(c.received(fresh)) << object->GetTypeKey() << " " << c.label.toStdString();
    }

    // "POINTF" and "RECTF" rows change the panel only; an image display routes nothing.
    for (W::IObjectProperty* object : std::vector<W::IObjectProperty*>{&objects.pointF, &objects.rectF, &objects.camera})
    {
        panel.ShowProperties(object);
        QSignalSpy beam(&panel, &PropertyDisplayPresenter::ValueChangedBeamByPanel);
        QSignalSpy range(&panel, &PropertyDisplayPresenter::ValueChangedRangeByPanel);
        QSignalSpy area(&panel, &PropertyDisplayPresenter::ValueChangedAreaByPanel);
        std::vector<QtProperty*> rows;
        for (const QString& label : panel.Labels())
            rows.push_back(panel.Row(label));
        // Counts the compound signals of the rows; the three spies count what the panel itself
        // announces. The sum must stay 0.
        int relayed = 0;
        for (QtProperty* row : rows)
        {
            QObject::connect(row, &QtProperty::PointFChanged, [&] { ++relayed; });
            QObject::connect(row, &QtProperty::RectFChanged, [&] { ++relayed; });
            // The numbers of a point or rectangle are sub-properties. Adding 1 makes sure that
            // each value really changes, as setting an equal value would emit nothing and prove
            // nothing. Sub-properties of other managers are passed over.
            for (QtProperty* sub : row->subProperties())
                if (auto* numbers = qobject_cast<QtDoublePropertyManager*>(sub->propertyManager()))
                    numbers->setValue(sub, numbers->value(sub) + 1);
        }
        EXPECT_EQ(relayed + beam.count() + range.count() + area.count(), 0) << object->GetTypeKey();
    }
    // The camera image was shown last, and the key is empty even so: an image display of this kind
    // takes no edits.
    EXPECT_EQ(panel.CurrentTypeKey(), "");
}

// The area is edited as one rectangle through its own manager, not through the double manager.
// Requested() holds the last edit that reached the object, which tells an edit apart from a value
// the object set itself.
TEST(PropertyPanel, AreaEditsReachTheObject)
{
    ToolsTestApp::Instance();
    Objects objects;
    PropertyDisplayPresenter panel(nullptr);
    panel.ShowProperties(&objects.area);
    QtProperty* row = panel.Row("Area (px)");
    ASSERT_NE(row, nullptr);
    auto* rects = panel.GetManagerGroup().rectManager;
    EXPECT_EQ(rects->physicalWidth(row), "3 nm");
    rects->setValue(row, QRect(5, 5, 10, 10));
    EXPECT_EQ(objects.area.Requested(), QRect(5, 5, 10, 10));
    // A change from the object is written, not routed back.
    objects.area.SetValue(QRect(7, 7, 10, 10), QRect(0, 0, 100, 100), {"a", "b"});
    EXPECT_EQ(rects->value(row), QRect(7, 7, 10, 10));
    // Still the rectangle of the edit above. Had the object's own change come back as a request,
    // this would be (7, 7, 10, 10).
    EXPECT_EQ(objects.area.Requested(), QRect(5, 5, 10, 10));
}

// Read-only does not act on all kinds alike: the blend factor, window, spectrum and profile
// numbers still open an editor, while the beam and marker positions do not.
TEST(PropertyPanel, ReadOnlyObjectsKeepTheirEditableNumbers)
{
    ToolsTestApp::Instance();
    Objects objects;
    PropertyDisplayPresenter panel(nullptr);
    struct Case {
        W::IObjectProperty* object;
        const char* label;
        bool editor;
    };
    const std::vector<Case> cases = {
        {&objects.mix, "Blend factor", true},
        {&objects.window, "Width (eV)", true},
        {&objects.spectrum, "X axis Begin (eV)", true},
        {&objects.profile, "Begin (px)", true},
        {&objects.beam, "X (px)", false},
        {&objects.marker, "Position (px)", false},
    };
    for (const Case& c : cases)
    {
        // Set before showing, so the rows are built for an object that is already read-only.
        c.object->SetReadOnly(true);
        panel.ShowProperties(c.object);
        // A null result from editItem means that no editor was opened for the row.
        EXPECT_EQ(panel.Browser()->editItem(ItemOf(panel, c.label)) != nullptr, c.editor) << c.label;
        c.object->SetReadOnly(false);
    }
}

// Writing an object's value into a row changes the row just as an edit does, so the panel has to
// tell the two apart. If it did not, each update would return to the object as a request. The
// spies on the panel's edit signals stay at 0 while the rows follow the object.
TEST(PropertyPanel, ValuesFromTheObjectNeverComeBackAsEdits)
{
    ToolsTestApp::Instance();
    Objects objects;
    PropertyDisplayPresenter panel(nullptr);
    panel.ShowProperties(&objects.window);
    QSignalSpy edits(&panel, &PropertyDisplayPresenter::ValueChangedRangeByPanel);
    objects.window.SetRange({10, 30});
    EXPECT_EQ(Number(panel, "Begin (eV)"), 10);
    // The width is derived from the new range: 30 - 10 = 20.
    EXPECT_EQ(Number(panel, "Width (eV)"), 20);
    EXPECT_EQ(edits.count(), 0);

    // Sum is filled from totalCount and Average from mean; both are formatted numbers without a
    // unit.
    Qyr::Oskel::Types::EnergyCountStats stats;
    stats.minimumCount = 3;
    stats.totalCount = 1234;
    stats.mean = 4.25;
    objects.window.SetCountStats(stats);
    EXPECT_EQ(Text(panel, "Sum"), SI(1234, L"", 0));
    EXPECT_EQ(Text(panel, "Average"), SI(4.25, L"", 1));
    objects.window.SetSpectrumName(L"Other spectrum");
    EXPECT_EQ(Text(panel, "Applies to"), "Other spectrum");

    panel.ShowProperties(&objects.spectrum);
    QSignalSpy axes(&panel, &PropertyDisplayPresenter::ValueChangedCountEnergy);
    objects.spectrum.SetEnergyRange(100, 900);
    objects.spectrum.SetCountRange(5, 50);
    EXPECT_EQ(Number(panel, "X axis End (eV)"), 900);
    EXPECT_EQ(Number(panel, "Y axis Begin (Counts)"), 5);
    EXPECT_EQ(axes.count(), 0);
    // The first argument reaches the dispersion row and the third the electronics noise row.
    objects.spectrum.SetCalibration(5, 20, 70);
    EXPECT_EQ(Text(panel, "Dispersion"), SI(5, L"eV", 1));
    EXPECT_EQ(Text(panel, "Electronics noise"), SI(70, L"eV", 0));

    // An EELS spectrum has no noise row; a calibration change then changes nothing visible.
    W::SpectrumWidgetProperty eels(L"EELS");
    W::SpectrumWidgetProperty::Values values;
    values.eels = true;
    eels.SetValues(values);
    panel.ShowProperties(&eels);
    EXPECT_EQ(panel.Row("Electronics noise"), nullptr);
    eels.SetCalibration(1, 2, 3);
    EXPECT_EQ(panel.Row("Electronics noise"), nullptr);
}

// Which rows are open is remembered by label, not by object, and survives an object in between
// that lacks the label. The second rectangle therefore opens like the first, while the point with
// its different label starts closed.
TEST(PropertyPanel, ExpansionIsCarriedOverByLabel)
{
    ToolsTestApp::Instance();
    W::RectFProperty first(L"First");
    W::RectFProperty second(L"Second");
    W::PointFProperty other(L"Other");
    PropertyDisplayPresenter panel(nullptr);
    panel.ShowProperties(&first);
    panel.Browser()->setExpanded(ItemOf(panel, "Position, W x H (px)"), true);
    panel.ShowProperties(&other);
    EXPECT_FALSE(panel.Browser()->isExpanded(ItemOf(panel, "Position (px)")));
    panel.ShowProperties(&second);
    EXPECT_TRUE(panel.Browser()->isExpanded(ItemOf(panel, "Position, W x H (px)")));
}

// The panel is rebuilt many times with the same managers. If a rebuild left its connections behind
// or added new ones to a manager, one change would be announced several times, and the repeated
// showing makes that visible.
TEST(PropertyPanel, OnePhysicalDimensionChangeGivesOneStringChanged)
{
    ToolsTestApp::Instance();
    Objects objects;
    PropertyDisplayPresenter panel(nullptr);
    for (int i = 0; i < 5; ++i)
        for (W::IObjectProperty* object : objects.All())
            panel.ShowProperties(object);
    // Shown again because the loop ends on the profile, which has no area row. The spy must sit on
    // the row that is current now.
    panel.ShowProperties(&objects.area);
    QtProperty* row = panel.Row("Area (px)");
    QSignalSpy texts(row, &QtProperty::StringChanged);
    panel.GetManagerGroup().rectManager->setPhysicalWidth(row, "9 nm");
    EXPECT_EQ(texts.count(), 1);
}

// Once another object is shown, the previous one may go on changing without touching the rows,
// even where both are the same kind and share every label.
TEST(PropertyPanel, ClearingCutsThePreviousObjectsSignals)
{
    ToolsTestApp::Instance();
    W::EnergyWindowProperty first(L"First");
    first.SetRange({1, 2});
    W::EnergyWindowProperty second(L"Second");
    second.SetRange({10, 20});
    second.SetSpectrumName(L"Second spectrum");
    PropertyDisplayPresenter panel(nullptr);
    panel.ShowProperties(&first);
    panel.ShowProperties(&second);
    first.SetSpectrumName(L"First spectrum");
    first.SetRange({3, 4});
    EXPECT_EQ(Text(panel, "Applies to"), "Second spectrum");
    EXPECT_EQ(Number(panel, "Begin (eV)"), 10);
    // Edits reach only the object shown.
    panel.DoubleManager()->setValue(panel.Row("End (eV)"), 25);
    EXPECT_EQ(second.Range(), (std::pair<double, double>(10, 25)));
    // Its own SetRange is the last change it saw; the edited end of 25 went to the second window
    // alone.
    EXPECT_EQ(first.Range(), (std::pair<double, double>(3, 4)));
}

// Goes through the real editor, not the manager, so the spin box, the manager and the routing to
// the object are covered in one run.
TEST(PropertyPanel, EditingTheWidthInTheBrowserMovesTheEnd)
{
    ToolsTestApp::Instance();
    W::EnergyWindowProperty window(L"Window");
    window.SetRange({100, 250});
    PropertyDisplayPresenter panel(nullptr);
    panel.ShowProperties(&window);
    auto* editor = qobject_cast<QDoubleSpinBox*>(panel.Browser()->editItem(ItemOf(panel, "Width (eV)")));
    ASSERT_NE(editor, nullptr);
    editor->setValue(40);
    EXPECT_EQ(window.Range(), (std::pair<double, double>(100, 140)));
    // The spin box clamps -5 to the minimum of the width row, so a negative width never gets as
    // far as the object.
    editor->setValue(-5);   // the minimum 0 holds
    EXPECT_EQ(Number(panel, "Width (eV)"), 0);
}

// A UI service that only keeps what goes to the right side panel.
class RightPanelOnly : public Shell::IUIService {
public:
    // Owns the widgets it is given, in the order they arrive. It is public so that the test can
    // look at the panel, also after the service has gone.
    std::vector<std::unique_ptr<QWidget>> right;
    const std::string& GetServiceId() const override { return m_id; }
    void SetWindowClosingCheck(std::function<bool()>) override {}
    bool IsWindowClosingAllowed() override { return true; }
    void SetWindowTitle(const QString&) override {}
    void AddMenu(QMenu*) override {}
    QAction* CreateFileMenuAction(const QString&) override { return nullptr; }
    QMenu* CreateFileMenuSubMenu(const QString&) override { return nullptr; }
    QAction* CreateEditMenuAction(const QString&) override { return nullptr; }
    QAction* CreateHelpMenuAction(const QString&) override { return nullptr; }
    QAction* CreateDetectorMenuAction(const QString&) override { return nullptr; }
    QMenu* GetFileMenu() override { return nullptr; }
    QMenu* GetDetectorMenu() override { return nullptr; }
    QAction* CreateViewMenuAction(const QString&) override { return nullptr; }
    void AddViewMenuAction(QAction*) override {}
    void AddLeftPanelWidget(std::unique_ptr<QWidget>) override {}
    void AddRightPanelWidget(std::unique_ptr<QWidget> widget) override { right.push_back(std::move(widget)); }
    void AddLeftDockWidget(std::unique_ptr<QDockWidget>) override {}
    void InsertRightPanelWidget(std::unique_ptr<QWidget>, int) override {}
    void HideSidePanel(int) const override {}
    void ShowSidePanel(int) const override {}
    // The one method that throws; a log message sent during the test would therefore end it as a
    // failure instead of passing unnoticed.
    void AppendLogMessage(const QString&) override { throw std::logic_error("The method or operation is not implemented."); }
    void SetOpenDirectory(const QString&) override {}
    QStringList OpenFileDialog(const QString&, const QString&, const QString&) override { return {}; }
    QStringList OpenFileDialog(const QString&, const QString&) override { return {}; }
    QString SaveAsFileDialog(const QString&, const QString&) override { return {}; }
    void ShowError(const QString&, const QString&) override {}
    int ShowDialog(QMessageBox::Icon, const QString&, const QString&, QMessageBox::StandardButtons) override { return 0; }
    Qyr::Oskel::Widgets::IMainToolbar* GetMainToolbar() const override { return nullptr; }
    QWidget* GetWindow() override { return nullptr; }
    void ActivateWindow() override {}
    Shell::ICentralPaneManager* GetCentralPane() const override { return nullptr; }

private:
    // Kept as a member because GetServiceId returns a reference, which needs a string that lives
    // as long as the service.
    std::string m_id = "Qyr.Test.UIService";
};

// Constructing the service adds exactly one widget to the right panel, and that widget is the
// presenter it later forwards objects to. The panel belongs to the UI service, so it goes on
// working after the service is destroyed. A null UI service is refused with an exception.
TEST(ObjectPropertyService, PlacesThePanelAndForwards)
{
    ToolsTestApp::Instance();
    RightPanelOnly ui;
    auto service = std::make_unique<Shell::ObjectPropertyService>("Qyr.Test.ObjectPropertyService", &ui);
    EXPECT_EQ(service->GetServiceId(), "Qyr.Test.ObjectPropertyService");
    ASSERT_EQ(ui.right.size(), 1u);
    auto* panel = qobject_cast<PropertyDisplayPresenter*>(ui.right.front().get());
    ASSERT_EQ(panel, service->GetPresenter());
    W::RangeMarkerProperty marker(L"Marker");
    // Called through the provider interface, so the test covers the route that code knowing only
    // this interface takes. The reference must not be used after the reset below.
    W::IPropertyDisplayProvider& provider = *service;
    provider.ShowProperties(&marker);
    EXPECT_EQ(panel->Row("Title")->propertyName(), "Marker");
    provider.ShowProperties(nullptr);
    EXPECT_EQ(panel->Labels(), QStringList{"Title"});
    service.reset();   // the panel stays with its side panel
    EXPECT_EQ(panel->Labels(), QStringList{"Title"});
    EXPECT_THROW(Shell::ObjectPropertyService("x", nullptr), std::invalid_argument);
}

} // namespace PropertyDisplayTests

// The contract every class keeps: its class information, and setters that notify only on change.
#include "KnobsetTestSupport.h"

#include "Knobset/ButtonGroupWidget.h"
#include "Knobset/ButtonPriority.h"
#include "Knobset/ButtonStatus.h"
#include "Knobset/CardWidget.h"
#include "Knobset/CascadingListView.h"
#include "Knobset/CardWidgetBaseHeader.h"
#include "Knobset/CardWidgetGroup.h"
#include "Knobset/ColorButton.h"
#include "Knobset/ErrorCheckBox.h"
#include "Knobset/ErrorComboBox.h"
#include "Knobset/ErrorLineEdit.h"
#include "Knobset/ExpanderWidget.h"
#include "Knobset/ExpanderWidgetGroup.h"
#include "Knobset/FlowLayout.h"
#include "Knobset/MinimizedScrollBar.h"
#include "Knobset/PillLabel.h"
#include "Knobset/PushButtonBlink.h"
#include "Knobset/PushButtonCircular.h"
#include "Knobset/PushButtonHighlighted.h"
#include "Knobset/PushButtonLumivo.h"
#include "Knobset/RangeSlider.h"
#include "Knobset/RoundedPixmap.h"
#include "Knobset/SliderHighlighted.h"
#include "Knobset/SwitchCheckBox.h"
#include "Knobset/TabWidgetStretched.h"
#include "Knobset/ToolButtonGroupPopUp.h"
#include "Knobset/ToolButtonPopUp.h"
#include "Knobset/UserConnector.h"

#include <QFileInfo>
#include <QMetaClassInfo>
#include <QMetaProperty>
#include <QRegularExpression>
#include <QSet>
#include <QSignalSpy>

#include <functional>

namespace KnobsetContractTests {

using namespace Ynk::Components;

namespace {

// Starts at classInfoOffset(), which skips entries inherited from base classes, and keeps the
// order of declaration. A class that declares nothing itself gives an empty list even if its base
// has a description.
QStringList ownClassInfoKeys(const QMetaObject& meta)
{
    QStringList keys;
    for (int i = meta.classInfoOffset(); i < meta.classInfoCount(); ++i)
        keys << QString::fromLatin1(meta.classInfo(i).name());
    return keys;
}

// The HTML of the class information: balanced tags from a small set, known entities only and no
// bare angle bracket (code samples escape theirs).
::testing::AssertionResult isDocumentationHtml(const QString& html)
{
    // Tags that must be closed again; br is accepted separately because it has no closing tag.
    static const QSet<QString> paired = {"p", "b", "i", "ul", "li"};
    QStringList open;
    // The order of the alternatives matters: a whole tag or entity is consumed first, so the last
    // one matches only a bracket that belongs to neither. Tag names are lower case without
    // attributes, so the bracket opening an upper-case tag counts as bare.
    static const QRegularExpression token("<(/?)([a-z]+)>|&([a-z]+);|[<>]");
    auto it = token.globalMatch(html);
    while (it.hasNext()) {
        const auto match = it.next();
        // The third group is filled only for an entity, which needs no matching partner and so
        // never reaches the tag stack.
        if (!match.captured(3).isEmpty()) {
            if (!QSet<QString>{"lt", "gt", "amp", "nbsp", "quot"}.contains(match.captured(3)))
                return ::testing::AssertionFailure() << "unknown entity " << match.captured(0).toStdString();
            continue;
        }
        const QString tag = match.captured(2);
        // Neither an entity nor a tag name was captured, so the match is a single angle bracket
        // that should have been escaped.
        if (tag.isEmpty())
            return ::testing::AssertionFailure() << "bare angle bracket at " << match.capturedStart();
        if (tag == "br")
            continue;
        if (!paired.contains(tag))
            return ::testing::AssertionFailure() << "unexpected tag " << tag.toStdString();
        // An opening tag is pushed and a closing one must equal the last pushed. For a b opened,
        // an i opened and then b closed, the stack is b, i; taking i does not match b, and the
        // check fails.
        if (match.captured(1).isEmpty()) {
            open << tag;
        } else if (open.isEmpty() || open.takeLast() != tag) {
            return ::testing::AssertionFailure() << "unbalanced </" << tag.toStdString() << ">";
        }
    }
    // Tags still on the stack were never closed; the innermost one is named in the failure.
    if (!open.isEmpty())
        return ::testing::AssertionFailure() << "unclosed <" << open.last().toStdString() << ">";
    return ::testing::AssertionSuccess();
}

// Pairs a meta-object with the keys its class declares itself, in order. Static meta-objects last
// as long as the program, so a plain pointer is enough.
struct InfoRow
{
    const QMetaObject* meta;
    QStringList keys;
};

} // namespace

TEST(KnobsetClassInformation, EveryClassCarriesExactlyItsKeys)
{
    // The inner widget list is internal (not exported): reach its meta-object through a group.
    KnobsetTest::application();
    // The group is a widget, so the application object has to exist before this line.
    CardWidgetGroup holder;
    QObject* inner = holder.findChild<QObject*>();
    ASSERT_NE(inner, nullptr);
    // findChild() without a name returns the first child found, so the class name is checked
    // before the table relies on it.
    ASSERT_STREQ(inner->metaObject()->className(), "Ynk::Components::WidgetGroup");
    const QStringList plain = {"package", "description"};
    const QStringList withExample = {"package", "description", "example"};
    // An empty list is a requirement too: such a class must declare no information of its own. The
    // lists are compared whole, so an added, missing or reordered key fails the row.
    const InfoRow rows[] = {
        {&ColorButton::staticMetaObject, withExample},
        {&PushButtonBlink::staticMetaObject, {"description", "example"}},
        {&ToolButtonBlink::staticMetaObject, {"description", "example"}},
        {&PushButtonHighlighted::staticMetaObject, withExample},
        {&ToolButtonHighlighted::staticMetaObject, withExample},
        {&ButtonSuccess::staticMetaObject, plain},
        {&ButtonDanger::staticMetaObject, plain},
        {&ButtonWarning::staticMetaObject, plain},
        {&ButtonInfo::staticMetaObject, plain},
        {&ButtonConfig::staticMetaObject, plain},
        {&ButtonPrimary::staticMetaObject, plain},
        {&ButtonSecondary::staticMetaObject, plain},
        {&ButtonTertiary::staticMetaObject, plain},
        {&PushButtonCircular::staticMetaObject, withExample},
        {&ToolButtonCircular::staticMetaObject, withExample},
        {&PushButtonLumivo::staticMetaObject, plain},
        {&ToolButtonLumivo::staticMetaObject, plain},
        {&PushButton::staticMetaObject, {}},
        {&ToolButton::staticMetaObject, {}},
        {&ButtonStatus::staticMetaObject, {}},
        {&ButtonPriority::staticMetaObject, {}},
        {&SwitchCheckBox::staticMetaObject, withExample},
        {&SliderHighlighted::staticMetaObject, plain},
        {&TabWidgetStretched::staticMetaObject, plain},
        {&TabBarStretched::staticMetaObject, {}},
        {&ButtonGroupWidget::staticMetaObject,
         {"package", "description", "example_cut_copy_paste", "example_priority", "example_workflow"}},
        {&ToolButtonPopUpBase::staticMetaObject, {}},
        {&ToolButtonPopUp::staticMetaObject, {"package", "description", "example_slider"}},
        {&ToolButtonGroupPopUp::staticMetaObject, {"package", "description", "example_experiment_button_group"}},
        {&CardWidgetBaseHeader::staticMetaObject, {}},
        {&CardWidgetBase::staticMetaObject, {}},
        {&CardWidget::staticMetaObject,
         {"package", "description", "example_application_selector", "example_tutorials_launcher"}},
        {&ExpanderWidget::staticMetaObject, {"package", "description", "example", "example_exclusive_expanders"}},
        {&RoundedPixmap::staticMetaObject, {}},
        {&PillLabel::staticMetaObject, withExample},
        {&ErrorCheckBox::staticMetaObject, withExample},
        {&ErrorLineEdit::staticMetaObject, withExample},
        {&ErrorComboBox::staticMetaObject, withExample},
        {inner->metaObject(), plain},
        {&CardWidgetGroup::staticMetaObject, plain},
        {&ExpanderWidgetGroup::staticMetaObject, plain},
        {&MinimizedScrollBar::staticMetaObject, withExample},
        {&MinimizedScrollBarHorizontal::staticMetaObject, {}},
        {&MinimizedScrollBarVertical::staticMetaObject, {}},
        {&CascadingListView::staticMetaObject, withExample},
        {&CascadingListViewPanel::staticMetaObject, {}},
        {&CascadingListViewPanelContainer::staticMetaObject, {}},
        {&CascadingListViewPanelPreview::staticMetaObject, {}},
        {&RangeSlider::staticMetaObject, withExample},
        {&UserConnector::staticMetaObject, withExample},
    };
    // Examples are stored with escaped brackets and spaces, so the pattern looks for the entities.
    // For an include of Knobset/ColorButton.h it captures just that path, stopping at the
    // ampersand of the closing entity.
    static const QRegularExpression include("#include&nbsp;&lt;([^&]+)&gt;");
    for (const InfoRow& row : rows) {
        const QMetaObject& meta = *row.meta;
        SCOPED_TRACE(meta.className());
        EXPECT_EQ(ownClassInfoKeys(meta), row.keys);
        for (int i = meta.classInfoOffset(); i < meta.classInfoCount(); ++i) {
            const QString key = QString::fromLatin1(meta.classInfo(i).name());
            const QString value = QString::fromUtf8(meta.classInfo(i).value());
            SCOPED_TRACE(key.toStdString());
            // The package is a plain name, not HTML, so it is compared exactly and skips the
            // checks below.
            if (key == "package") {
                EXPECT_EQ(value, "Knobset");
                continue;
            }
            EXPECT_TRUE(isDocumentationHtml(value));
            if (key == "description") {
                // Takes the part after the last double colon: Ynk::Components::ColorButton becomes
                // ColorButton.
                const QString shortName = QString(meta.className()).section("::", -1);
                EXPECT_TRUE(value.contains("<b>" + shortName + "</b>")) << "names its class in bold";
                continue;
            }
            // Keys other than package and description arrive here, so they are treated as examples
            // whatever their suffix, and each one must contain an include.
            auto includes = include.globalMatch(value);
            int count = 0;
            while (includes.hasNext()) {
                const QString header = includes.next().captured(1);
                ++count;
                // Knobset's own headers, and Tabula's for the user connector's model.
                const QString folder = header.startsWith("Tabula/")
                                           ? QStringLiteral(KNOBSET_INCLUDE_DIR) + "/../../models/include"
                                           : QStringLiteral(KNOBSET_INCLUDE_DIR);
                EXPECT_TRUE(header.startsWith("Knobset/") || header.startsWith("Tabula/")) << header.toStdString();
                // Looks for the file on disk, so renaming or moving a header without updating the
                // example text fails here.
                EXPECT_TRUE(QFileInfo::exists(folder + "/" + header)) << header.toStdString();
            }
            EXPECT_GT(count, 0) << "an example includes its header";
        }
    }
}

// One setter per row: the current value emits nothing and schedules no paint; a new value emits
// its own signal once.
TEST(KnobsetSetters, EqualValuesAreSilentAndNewValuesNotifyOnce)
{
    KnobsetTest::application();
    // The property is given by name, so one loop can drive setters of unrelated classes through
    // the meta-object. The value in other must differ from the one a newly made widget has;
    // otherwise the single expected signal would never come.
    struct Row
    {
        const char* name;
        std::function<QWidget*()> make;
        const char* property;
        QVariant other;
    };
    // Some rows use false as the new value, for example headerVisible and blinking, because those
    // properties are true on a new widget.
    const std::vector<Row> rows = {
        {"SwitchCheckBox", [] { return new SwitchCheckBox("switch"); }, "textAlignment", int(Qt::AlignRight)},
        {"PillLabel text", [] { return new PillLabel; }, "text", QString("NEW")},
        {"PillLabel colour", [] { return new PillLabel; }, "pillColor", QColor(Qt::red)},
        {"ErrorCheckBox state", [] { return new ErrorCheckBox("check"); }, "errorState", true},
        {"ErrorCheckBox message", [] { return new ErrorCheckBox("check"); }, "errorMessage", QString("Wrong")},
        {"ErrorLineEdit state", [] { return new ErrorLineEdit; }, "errorState", true},
        {"ErrorLineEdit message", [] { return new ErrorLineEdit; }, "errorMessage", QString("Wrong")},
        {"ErrorComboBox state", [] { return new ErrorComboBox; }, "errorState", true},
        {"ErrorComboBox message", [] { return new ErrorComboBox; }, "errorMessage", QString("Wrong")},
        {"ColorButton", [] { return new ColorButton(QColor(Qt::blue)); }, "color", QColor(Qt::green)},
        {"header title", [] { return new CardWidgetBaseHeader("a"); }, "title", QString("b")},
        {"header subtitle", [] { return new CardWidgetBaseHeader("a"); }, "subtitle", QString("s")},
        {"header upper case", [] { return new CardWidgetBaseHeader("a"); }, "upperCaseTitle", false},
        {"header inverted", [] { return new CardWidgetBaseHeader("a"); }, "invertedAppearance", true},
        {"header expandable", [] { return new CardWidgetBaseHeader("a"); }, "expandable", true},
        {"header expanded", [] { return new CardWidgetBaseHeader("a"); }, "expanded", true},
        {"card shape", [] { return new CardWidget("a"); }, "shape", QVariant::fromValue(CardWidgetBase::NoFrame)},
        {"card header visible", [] { return new CardWidget("a"); }, "headerVisible", false},
        {"card footer visible", [] { return new CardWidget("a"); }, "footerVisible", true},
        {"card title", [] { return new CardWidget("a"); }, "title", QString("b")},
        {"card checkable", [] { return new CardWidget("a"); }, "checkable", true},
        {"expander expanded", [] { return new ExpanderWidget("a"); }, "expanded", false},
        {"blink button", [] { return new PushButtonBlink; }, "blinking", false},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        // Each row gets its own widget, deleted at the end of the pass, so no state carries over
        // even when two rows test the same class.
        std::unique_ptr<QWidget> widget(row.make());
        const QMetaObject* meta = widget->metaObject();
        const QMetaProperty property = meta->property(meta->indexOfProperty(row.property));
        // An unknown name gives index -1 and an invalid property, so a misspelt row stops here and
        // does not pass by doing nothing.
        ASSERT_TRUE(property.isValid());
        ASSERT_TRUE(property.hasNotifySignal());
        // The leading 2 is the code that Qt's SIGNAL macro puts before a signature; the string
        // form of QSignalSpy requires it. Taking the signal from the property ties the test to the
        // one declared as its notifier.
        QSignalSpy spy(widget.get(), QByteArray("2") + property.notifySignal().methodSignature());
        widget->show();
        // Lets the first paints after showing happen now, before the counter exists, so they are
        // not mistaken for paints caused by the setter.
        QCoreApplication::processEvents();
        KnobsetTest::PaintCounter paints(widget.get());
        // Reads the value and writes it straight back, which makes the write an equal one without
        // listing defaults in the table.
        const QVariant current = widget->property(row.property);
        widget->setProperty(row.property, current);
        // Repaints are only scheduled by a setter and run from the event loop. Without this the
        // paint count would be zero even if the setter had asked for one.
        QCoreApplication::processEvents();
        EXPECT_EQ(spy.count(), 0);
        EXPECT_EQ(paints.count(), 0);
        widget->setProperty(row.property, row.other);
        EXPECT_EQ(spy.count(), 1);
        // Writes the new value a second time: it is now the current one, so the count must stay at
        // 1.
        widget->setProperty(row.property, row.other);
        EXPECT_EQ(spy.count(), 1);
    }
}

} // namespace KnobsetContractTests

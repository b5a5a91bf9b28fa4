/*
 * Exercises a tree property browser together with its value managers and editor factories, using
 * real widgets but never showing a window. Values live in the managers; a browser row yields an
 * editor when a factory is registered for the property's manager and the row is editable. One
 * table-driven test edits through the widget and reads the result back from the manager, while the
 * others go straight to managers and browser settings. Each test calls App() first, because
 * widgets need a QApplication, and builds its own managers and browser, so no property state
 * passes between tests.
 */
#include "PropertyBrowser/QtTreePropertyBrowser.h"

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QDoubleSpinBox>
#include <QLineEdit>
#include <QSignalSpy>
#include <QSpinBox>
#include <QTest>
#include <QTreeWidget>

#include <gtest/gtest.h>

#include <functional>
#include <memory>

namespace PropertyBrowserTests {

// Returns the process-wide QApplication and makes it on the first call, since Qt allows one
// application object at a time.
QApplication& App()
{
    // QApplication keeps references to argc and argv for its whole life, so they are static rather
    // than locals that would end with this call.
    static int argc = 1;
    static char name[] = "propertybrowser_tests";
    static char* argv[] = {name, nullptr};
    if (auto* existing = qobject_cast<QApplication*>(QCoreApplication::instance()))
        return *existing;
    // Never deleted: the object stays for later tests, which find it through instance().
    return *new QApplication(argc, argv);
}

// One row of the factory test. The three callables run in the order setUp, edit, check, on the
// same property.
struct EditorCase {
    const char* what;
    // Makes the manager and factory, registers them and returns the property.
    std::function<QtProperty*(QtTreePropertyBrowser&, QObject& owner)> setUp;
    // Edits through the editor widget.
    std::function<void(QWidget* editor)> edit;
    // Checks the manager's value afterwards.
    std::function<bool(QtProperty*)> check;
    // A signature string from SIGNAL(), because the managers are of different types with different
    // valueChanged arguments and one loop has to spy on them all.
    const char* valueSignal;
};

TEST(PropertyBrowser, EachFactorysEditorWritesToItsManager)
{
    App();
    const std::vector<EditorCase> cases = {
        {"double spin box",
         [](QtTreePropertyBrowser& browser, QObject& owner) {
             auto* manager = new QtDoublePropertyManager(&owner);
             browser.setFactoryForManager(manager, new QtDoubleSpinBoxFactory(&owner));
             QtProperty* p = manager->addProperty("Width (eV)");
             // One decimal is needed for the later edit: a spin box rounds to its decimals, so
             // with none 12.5 could not be kept. 12.5 is exact in binary, which lets the check use
             // ==.
             manager->setDecimals(p, 1);
             manager->setMinimum(p, 0);
             return p;
         },
         [](QWidget* editor) { qobject_cast<QDoubleSpinBox*>(editor)->setValue(12.5); },
         [](QtProperty* p) { return static_cast<QtDoublePropertyManager*>(p->propertyManager())->value(p) == 12.5; },
         SIGNAL(valueChanged(QtProperty*, double))},
        {"spin box",
         [](QtTreePropertyBrowser& browser, QObject& owner) {
             auto* manager = new QtIntPropertyManager(&owner);
             browser.setFactoryForManager(manager, new QtSpinBoxFactory(&owner));
             return manager->addProperty("Count");
         },
         [](QWidget* editor) { qobject_cast<QSpinBox*>(editor)->setValue(7); },
         [](QtProperty* p) { return static_cast<QtIntPropertyManager*>(p->propertyManager())->value(p) == 7; },
         SIGNAL(valueChanged(QtProperty*, int))},
        {"check box",
         [](QtTreePropertyBrowser& browser, QObject& owner) {
             auto* manager = new QtBoolPropertyManager(&owner);
             browser.setFactoryForManager(manager, new QtCheckBoxFactory(&owner));
             // The value is left as created. The edit is a click, which toggles, so the check for
             // true relies on the property starting as false.
             return manager->addProperty("Bold");
         },
         [](QWidget* editor) { qobject_cast<QCheckBox*>(editor)->click(); },
         [](QtProperty* p) { return static_cast<QtBoolPropertyManager*>(p->propertyManager())->value(p); },
         SIGNAL(valueChanged(QtProperty*, bool))},
        {"line edit",
         [](QtTreePropertyBrowser& browser, QObject& owner) {
             auto* manager = new QtStringPropertyManager(&owner);
             browser.setFactoryForManager(manager, new QtLineEditFactory(&owner));
             return manager->addProperty("Name");
         },
         [](QWidget* editor) {
             // Three keys are typed but the spy expects one change, so a factory that wrote "a",
             // "ab" and "abc" as they came would fail here.
             QTest::keyClicks(editor, "abc");
             QTest::keyClick(editor, Qt::Key_Return);   // the edit ends: one change
         },
         [](QtProperty* p) { return static_cast<QtStringPropertyManager*>(p->propertyManager())->value(p) == "abc"; },
         SIGNAL(valueChanged(QtProperty*, QString))},
        {"enum editor",
         [](QtTreePropertyBrowser& browser, QObject& owner) {
             auto* manager = new QtEnumPropertyManager(&owner);
             browser.setFactoryForManager(manager, new QtEnumEditorFactory(&owner));
             QtProperty* p = manager->addProperty("Mode");
             // The names must be set before the editor is made: they give the combo box its
             // entries, and the edit picks index 2, "Three", the last one.
             manager->setEnumNames(p, {"One", "Two", "Three"});
             return p;
         },
         [](QWidget* editor) { qobject_cast<QComboBox*>(editor)->setCurrentIndex(2); },
         [](QtProperty* p) { return static_cast<QtEnumPropertyManager*>(p->propertyManager())->value(p) == 2; },
         SIGNAL(valueChanged(QtProperty*, int))},
    };
    for (const EditorCase& c : cases)
    {
        // Declared before the browser, so it is destroyed after it: the browser goes first, then
        // the managers and factories that are children of owner.
        QObject owner;
        QtTreePropertyBrowser browser;
        QtProperty* property = c.setUp(browser, owner);
        QtBrowserItem* item = browser.addProperty(property);
        // Attached after setUp, so changes caused by setting decimals, minimum or enum names are
        // not counted, only those from the edit.
        QSignalSpy changes(property->propertyManager(), c.valueSignal);
        QWidget* editor = browser.editItem(item);
        // Fatal, because the edit callables use the widget without a null check. A failure ends
        // the whole test and skips the remaining cases.
        ASSERT_NE(editor, nullptr) << c.what;
        c.edit(editor);
        EXPECT_TRUE(c.check(property)) << c.what;
        EXPECT_EQ(changes.count(), 1) << c.what;

        // Without the factory, or for a read-only row, there is no editor.
        browser.unsetFactoryForManager(property->propertyManager());
        // The same item gave an editor above, so the null here comes from the factory's removal
        // alone.
        EXPECT_EQ(browser.editItem(item), nullptr) << c.what;
    }
}

TEST(PropertyBrowser, ReadOnlyRowsGetNoEditorAndValuesShowInTheTree)
{
    App();
    QtDoublePropertyManager manager;
    QtDoubleSpinBoxFactory factory;
    QtTreePropertyBrowser browser;
    browser.setFactoryForManager(&manager, &factory);
    QtProperty* counts = manager.addProperty("Counts");
    manager.setDecimals(counts, 0);
    // The value has a fraction on purpose: with 0 decimals the row must show it rounded, 41.6 as
    // "42".
    manager.setValue(counts, 41.6);
    counts->setEditable(false);
    QtBrowserItem* item = browser.addProperty(counts);
    // The factory is registered, so it is setEditable(false) that withholds the editor.
    EXPECT_EQ(browser.editItem(item), nullptr);
    EXPECT_EQ(browser.treeWidget()->topLevelItem(0)->text(1), QLocale::system().toString(41.6, 'f', 0));
    // Read-only concerns the editor, not the manager: setValue still works, and the existing row
    // must follow without being added again.
    manager.setValue(counts, 3);
    EXPECT_EQ(browser.treeWidget()->topLevelItem(0)->text(1), "3");
}

TEST(PropertyBrowser, CompoundRowsFollowTheirSubRows)
{
    App();
    QtRectFPropertyManager manager;
    QtProperty* rect = manager.addProperty("Position, W x H (px)");
    manager.setValue(rect, QRectF(1, 2, 3, 4));
    // Fatal, since the code below indexes the list.
    ASSERT_EQ(rect->subProperties().size(), 6);
    QSignalSpy changes(&manager, &QtRectFPropertyManager::valueChanged);
    // Sub-rows belong to a manager of their own. Index 2 is the width, so writing 10 there must
    // turn (1, 2, 3, 4) into (1, 2, 10, 4) in the parent, with one signal from the parent's
    // manager.
    manager.subDoublePropertyManager()->setValue(rect->subProperties()[2], 10);
    EXPECT_EQ(manager.value(rect), QRectF(1, 2, 10, 4));
    EXPECT_EQ(changes.count(), 1);

    QSignalSpy physical(&manager, &QtRectFPropertyManager::physicalDimensionChanged);
    manager.setPhysicalWidth(rect, "2 nm");
    // The false argument keeps the signal back: two calls, one signal, yet the height is stored. A
    // caller can so set both dimensions and notify once.
    manager.setPhysicalHeight(rect, "3 nm", false);
    EXPECT_EQ(physical.count(), 1);
    EXPECT_EQ(manager.physicalHeight(rect), "3 nm");

    QtTreePropertyBrowser browser;
    QtBrowserItem* item = browser.addProperty(rect);
    EXPECT_EQ(item->children().size(), 6);
    browser.setExpanded(item, true);
    EXPECT_TRUE(browser.isExpanded(item));
    // The item pointer must not be used after this, as its row goes with the property.
    delete rect;   // removes its rows from the browser
    EXPECT_TRUE(browser.topLevelItems().isEmpty());
    EXPECT_EQ(browser.treeWidget()->topLevelItemCount(), 0);
}

TEST(PropertyBrowser, RangesAndConstraintsHold)
{
    App();
    QtDoublePropertyManager numbers;
    QtProperty* width = numbers.addProperty("Width (eV)");
    numbers.setMinimum(width, 0);
    // Out-of-range values are clamped rather than refused: -5 becomes the minimum, 0.
    numbers.setValue(width, -5);
    EXPECT_EQ(numbers.value(width), 0);

    QtRectPropertyManager rects;
    QtProperty* area = rects.addProperty("Area (px)");
    rects.setConstraint(area, QRect(0, 0, 512, 256));
    // The rectangle is moved inside the constraint with its size kept: x becomes 512 - 100 = 412
    // and y becomes 256 - 100 = 156.
    rects.setValue(area, QRect(500, 250, 100, 100));
    EXPECT_EQ(rects.value(area), QRect(412, 156, 100, 100));
}

TEST(PropertyBrowser, Settings)
{
    App();
    QtTreePropertyBrowser browser;
    browser.setPropertiesWithoutValueMarked(true);
    browser.setRootIsDecorated(true);
    browser.setAlternatingRowColors(false);
    browser.setResizeMode(QtTreePropertyBrowser::Interactive);
    browser.setSplitterPosition(150);
    EXPECT_TRUE(browser.propertiesWithoutValueMarked());
    EXPECT_TRUE(browser.rootIsDecorated());
    EXPECT_FALSE(browser.alternatingRowColors());
    EXPECT_EQ(browser.resizeMode(), QtTreePropertyBrowser::Interactive);
    EXPECT_EQ(browser.splitterPosition(), 150);
    QtGroupPropertyManager groups;
    QtProperty* title = groups.addProperty("No object selected");
    browser.addProperty(title);
    // A group property is a bare title without a value, so its name takes the width of both
    // columns.
    EXPECT_FALSE(title->hasValue());
    EXPECT_TRUE(browser.treeWidget()->topLevelItem(0)->isFirstColumnSpanned());
}

} // namespace PropertyBrowserTests

// Widget selector queries over a small widget tree.
#include "SelectorQueries.h"

#include <QApplication>
#include <QPushButton>
#include <QWidget>

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>

namespace SelectorQueryTests {

using namespace Qyr::Oskel::Utils;

namespace HullmodSelectorTest {

// w > a > b; w > p1 > ok; w > p2 > box > ok; w > c (ok and c are push buttons).
class SelectorTree : public ::testing::Test {
protected:
    // QApplication keeps references to argc and argv, so they are members declared before app:
    // they are initialised first and outlive it.
    int argc = 1;
    char name[16] = "Hullmod_tests";
    char* argv[2] = {name, nullptr};
    QApplication app{argc, argv};
    // Widgets need a live QApplication, so the tree is declared after app and destroyed before it.
    // Deleting w deletes all its descendants; the plain pointers below own nothing.
    std::unique_ptr<QWidget> w = std::make_unique<QWidget>();
    QWidget* a = named(new QWidget(w.get()), "a");
    QWidget* b = named(new QWidget(a), "b");
    QWidget* p1 = named(new QWidget(w.get()), "p1");
    QPushButton* ok1 = named(new QPushButton(p1), "ok");
    QWidget* p2 = named(new QWidget(w.get()), "p2");
    QWidget* box = named(new QWidget(p2), "box");
    QPushButton* ok2 = named(new QPushButton(box), "ok");
    QPushButton* c = named(new QPushButton(w.get()), "c");

    void SetUp() override { w->setObjectName(QStringLiteral("w")); }

    // Returns the pointer with its own type, so that ok1, ok2 and c stay QPushButton pointers.
    template <typename T>
    static T* named(T* widget, const char* objectName)
    {
        widget->setObjectName(QString::fromLatin1(objectName));
        return widget;
    }
};

TEST_F(SelectorTree, FullAndShortestSelectors)
{
    EXPECT_EQ(GetFullSelector(b), QStringLiteral("#w>#a>#b"));
    EXPECT_EQ(GetFullSelector(w.get()), QStringLiteral("#w"));
    EXPECT_EQ(GetFullSelector(nullptr), QStringLiteral("QSS Query failed."));
    EXPECT_EQ(GetShortestSelector(b), QStringLiteral("#b"));
    EXPECT_EQ(GetShortestSelector(w.get()), QStringLiteral("#w"));
    // "#ok" alone would match two buttons, so an ancestor is put in front.
    EXPECT_EQ(GetShortestSelector(ok1), QStringLiteral("#p1 #ok"));
    // The nearest uniquely named ancestor comes first.
    EXPECT_EQ(GetShortestSelector(ok2), QStringLiteral("#box #ok"));
    // Null is answered differently by the two functions: an error text from GetFullSelector,
    // "#null" here, which QuerySelector in turn resolves to a null object.
    EXPECT_EQ(GetShortestSelector(nullptr), QStringLiteral("#null"));
    // Every shortest selector finds its widget alone.
    for (QObject* object : {static_cast<QObject*>(b), static_cast<QObject*>(ok1), static_cast<QObject*>(ok2)})
        EXPECT_EQ(QuerySelector(GetShortestSelector(object)), QList<QObject*>{object});
    // Two unnamed siblings of one unnamed parent cannot be told apart.
    auto* anonymous = new QWidget(w.get());
    // This first sibling needs no variable; it exists to make twin ambiguous.
    new QWidget(anonymous);
    auto* twin = new QWidget(anonymous);
    EXPECT_EQ(GetShortestSelector(twin), QStringLiteral("QSS Query failed."));
}

// A ">" accepts direct children, a space any depth: "#w>#b" finds nothing because b lies below a,
// while "#w #b" finds it. Extra spaces are ignored, a type must fit as well as the name, and a
// step with two names matches nothing.
TEST_F(SelectorTree, QueriesByStep)
{
    const struct {
        const char* selector;
        QList<QObject*> expected;
    } rows[] = {
        {"#w>#a>#b", {b}},
        {"#w>#b", {}},
        {"#w #b", {b}},
        {"  #w   #b  ", {b}},
        {"#w>#p2 #ok", {ok2}},
        {"QPushButton#c", {c}},
        {"QLabel#c", {}},
        {"a#b#c", {}},
        {"#w #a#b#c", {}},
        {"", {}},
        {"   ", {}},
    };
    for (const auto& row : rows)
        EXPECT_EQ(QuerySelector(QString::fromLatin1(row.selector)), row.expected) << row.selector;

    // Both lists are sorted by address, so the test does not depend on the order of the results.
    QList<QObject*> buttons = QuerySelector(QStringLiteral("QPushButton"));
    std::sort(buttons.begin(), buttons.end());
    QList<QObject*> expected{ok1, ok2, c};
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(buttons, expected) << "every push button once";

    const QList<QObject*> null = QuerySelector(QStringLiteral("#null"));
    ASSERT_EQ(null.size(), 1);
    EXPECT_EQ(null[0], nullptr);
    // A further step after "#null" neither finds a nor empties the result.
    EXPECT_EQ(QuerySelector(QStringLiteral("#null #a")), QList<QObject*>{nullptr});
}

} // namespace HullmodSelectorTest

} // namespace SelectorQueryTests

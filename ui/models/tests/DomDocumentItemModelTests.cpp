// The XML document model over small documents of the tests' own: display names, text nodes as
// items, the root tag, roles and columns, search by name, clear and initialise again, adding,
// removing and moving items (document included), sibling walks and Qt's model tester.
#include "Tabula/DomDocumentItemModel.h"

#include <QAbstractItemModelTester>
#include <QDomDocument>
#include <QSignalSpy>

#include <gtest/gtest.h>

#include <memory>

namespace TabulaDomModelTests {

using namespace Ynk::Models;

namespace {

// EXPECT is used because ASSERT needs a function returning void; a parse error is therefore
// reported, but the test goes on with whatever document resulted.
QDomDocument parse(const char* xml)
{
    QDomDocument document;
    EXPECT_TRUE(document.setContent(QString::fromUtf8(xml)));
    return document;
}

// Covers the naming cases in one tree: a filled name, an empty name, no name attribute, and an
// element holding only text. The first grid shows as "G1" and the second as "grid", which the
// searches below depend on.
const char* const catalogue = "<catalogue>"
                              "<holder name=\"Cryo\"><grid name=\"G1\"><area/><area name=\"A2\"/></grid></holder>"
                              "<holder name=\"\"><grid/></holder>"
                              "<note>text</note>"
                              "</catalogue>";

QStringList names(const DomDocumentItem* item)
{
    QStringList list;
    for (int i = 0; i < item->getNumChildren(); ++i)
        list << item->getChild(i)->getDisplayName();
    return list;
}

// Writes the rows depth first through the public model interface, each as its text followed by its
// children in brackets. The whole catalogue gives "Cryo(G1(area()A2()))holder(grid())note(())",
// where the inner pair under note is the text node with its empty name.
QString tree(const QAbstractItemModel& model, const QModelIndex& parent = QModelIndex())
{
    QString text;
    for (int r = 0; r < model.rowCount(parent); ++r) {
        const QModelIndex i = model.index(r, 0, parent);
        text += i.data().toString() + "(" + tree(model, i) + ")";
    }
    return text;
}

} // namespace

TEST(DomDocumentItemModel, ShowsNameAttributesElseTagsAndTextNodesAsEmptyItems)
{
    // Five child nodes in order: a named element, a text node, an element without a name, one with
    // an empty name, and a comment. The text and the comment both show as empty strings, but they
    // still take up a row.
    QDomDocument document = parse("<root><a name=\"x\"/>between<a/><a name=\"\"/><!-- c --></root>");
    DomDocumentItemModel model;
    model.initialize(&document);
    EXPECT_EQ(model.getDocument(), &document);
    EXPECT_EQ(names(model.getRootItem()), (QStringList{"x", "", "a", "a", ""}));
    EXPECT_EQ(model.rowCount(), document.documentElement().childNodes().count()) << "rows match child nodes";
    // Child 1 is the text "between", which is a node but not an element.
    EXPECT_TRUE(model.getRootItem()->getChild(1)->getElement().isNull());
    EXPECT_EQ(model.getRootItem()->getChildNumber(), 0);
    EXPECT_EQ(model.getRootItem()->getChild(0)->getInternalName(), "x");
}

TEST(DomDocumentItemModel, RootTagNamesAndTheTwoNestedResets)
{
    QDomDocument document = parse(catalogue);
    struct Row
    {
        QString tag;
        QStringList top;
    };
    // An empty tag and a tag that is not found both fall back to the document element. "grid"
    // picks the first match in the document, the one named "G1", so its two areas become the top
    // rows.
    const Row rows[] = {{"", {"Cryo", "holder", "note"}}, {"missing", {"Cryo", "holder", "note"}}, {"grid", {"area", "A2"}}};
    for (const Row& row : rows) {
        DomDocumentItemModel model;
        QSignalSpy aboutToReset(&model, &QAbstractItemModel::modelAboutToBeReset);
        QSignalSpy reset(&model, &QAbstractItemModel::modelReset);
        model.initialize(&document, row.tag);
        EXPECT_EQ(names(model.getRootItem()), row.top) << row.tag.toStdString();
        // The spies are attached before the call, so these are the signals of a single initialize
        // on a fresh model: two begin and two end signals, whichever root is chosen.
        EXPECT_EQ(aboutToReset.count(), 2);
        EXPECT_EQ(reset.count(), 2);
    }
}

TEST(DomDocumentItemModel, OnlyTheDisplayRoleOfColumnZeroHasData)
{
    QDomDocument document = parse(catalogue);
    DomDocumentItemModel model;
    model.initialize(&document);
    const QModelIndex cryo = model.index(0, 0);
    EXPECT_EQ(cryo.data().toString(), "Cryo");
    EXPECT_FALSE(cryo.data(Qt::DecorationRole).isValid());
    EXPECT_FALSE(cryo.data(Qt::ToolTipRole).isValid());
    EXPECT_FALSE(model.index(0, 1).data().isValid());
    EXPECT_FALSE(model.data(QModelIndex()).isValid());
    EXPECT_EQ(model.columnCount(), 1);
    EXPECT_EQ(model.flags(cryo), Qt::ItemIsSelectable | Qt::ItemIsEnabled);
    // The invalid index stands for the invisible root, which can be neither selected nor enabled.
    EXPECT_EQ(model.flags(QModelIndex()), Qt::NoItemFlags);
    EXPECT_FALSE(model.index(-1, 0).isValid());
    // The catalogue has three top rows, so row 9 is out of range and yields an invalid index.
    EXPECT_FALSE(model.index(9, 0).isValid());
    // Going down to a child and back up must give an equal index. A top row has an invalid parent,
    // since the root item itself is not exposed as a row.
    EXPECT_EQ(model.parent(model.index(0, 0, cryo)), cryo);
    EXPECT_FALSE(model.parent(cryo).isValid());
}

TEST(DomDocumentItemModel, SearchesByNameDepthFirstFromTheStartItemIncluded)
{
    QDomDocument document = parse(catalogue);
    DomDocumentItemModel model;
    model.initialize(&document);
    DomDocumentItem* grid = model.getItem("G1");
    ASSERT_NE(grid, nullptr);
    EXPECT_EQ(grid->getParent()->getDisplayName(), "Cryo");
    // The search compares display names, not tags: the first grid shows as "G1" and is passed
    // over, so the match is the unnamed grid under the second holder.
    EXPECT_EQ(model.getItem("grid"), model.getRootItem()->getChild(1)->getChild(0));
    EXPECT_EQ(model.getItem("G1", grid), grid) << "the start item itself";
    EXPECT_EQ(model.getItem("area", grid), grid->getChild(0));
    EXPECT_EQ(model.getItem("Cryo", grid), nullptr) << "only below the start";
    EXPECT_EQ(model.getItem("g1"), nullptr) << "case-sensitive";
    EXPECT_EQ(model.getItem(model.getIndex(grid)), grid);
    // The item's index is built from its place in the tree: row 0 under Cryo, which is itself row
    // 0.
    EXPECT_EQ(model.getIndex(grid), model.index(0, 0, model.index(0, 0)));
    EXPECT_FALSE(model.getIndex(nullptr).isValid());
    // A model that was never initialized has no root item, yet searching and counting rows must
    // still work.
    DomDocumentItemModel empty;
    EXPECT_EQ(empty.getItem("G1"), nullptr);
    EXPECT_EQ(empty.rowCount(), 0);
}

TEST(DomDocumentItemModel, ClearThenInitializeGivesTheSameTree)
{
    QDomDocument document = parse(catalogue);
    DomDocumentItemModel model;
    model.initialize(&document);
    // A text snapshot is compared because it stays usable after the clear, when the model no
    // longer has a root item.
    const QString before = tree(model);
    model.clear();
    EXPECT_EQ(model.rowCount(), 0);
    EXPECT_EQ(model.getRootItem(), nullptr);
    model.initialize(&document);
    EXPECT_EQ(tree(model), before);
}

TEST(DomDocumentItemModel, ANullDocumentLeavesTheModelEmpty)
{
    QDomDocument document = parse(catalogue);
    DomDocumentItemModel model;
    model.initialize(&document);
    // The model is filled first, so this shows that a null document removes the earlier content
    // and the document pointer, even when a root tag is given.
    model.initialize(nullptr, "grid");
    EXPECT_EQ(model.rowCount(), 0);
    EXPECT_EQ(model.getRootItem(), nullptr);
    EXPECT_EQ(model.getDocument(), nullptr);
}

TEST(DomDocumentItemModel, AddingRemovingAndMovingItemsChangesTheDocumentToo)
{
    QDomDocument document = parse("<root><a/><b/></root>");
    DomDocumentItemModel model;
    model.initialize(&document);
    // The model hands out its root as const, while adding and removing children needs a mutable
    // item.
    auto* root = const_cast<DomDocumentItem*>(model.getRootItem());
    QDomElement root_element = document.documentElement();

    // The element comes from the same document but is not yet placed in it; addChild puts both the
    // item and the element in position.
    auto* c = new DomDocumentItem(document.createElement("c"), nullptr);
    root->addChild(c, 1);
    EXPECT_EQ(names(root), (QStringList{"a", "c", "b"}));
    EXPECT_EQ(root_element.childNodes().at(1).toElement().tagName(), "c");
    EXPECT_EQ(c->getParent(), root);

    // Moving c under a: one parent lists it, the document moves its element.
    DomDocumentItem* a = root->getChild(0);
    // No removeChild is needed before the move: addChild takes c out of root's list, and root's
    // element drops from three child nodes to two.
    a->addChild(c, 0);
    EXPECT_EQ(names(root), (QStringList{"a", "b"}));
    EXPECT_EQ(names(a), (QStringList{"c"}));
    EXPECT_EQ(root_element.childNodes().count(), 2);
    EXPECT_EQ(root_element.firstChildElement("a").firstChildElement().tagName(), "c");

    a->removeChild(c);
    EXPECT_EQ(a->getNumChildren(), 0);
    EXPECT_TRUE(root_element.firstChildElement("a").firstChild().isNull());
    // A removed item is detached on both sides: it has no parent, and its child number falls back
    // to 0. From here the test owns it.
    EXPECT_EQ(c->getParent(), nullptr);
    EXPECT_EQ(c->getChildNumber(), 0);
    delete c; // not deleted by the removal; no parent lists it any more

    // A null child is ignored, so the count stays at a and b.
    root->addChild(nullptr, 0);
    EXPECT_EQ(root->getNumChildren(), 2);
    // Deleting an item takes it out of its parent.
    delete root->getChild(1);
    EXPECT_EQ(names(root), (QStringList{"a"}));
}

TEST(DomDocumentItemModel, SiblingWalksInBothDirections)
{
    // The walk follows document order, children before siblings: r, a, a1, x, a2, b. The two
    // directions are not exact mirrors in general, as going back enters only the last child of the
    // previous sibling.
    QDomDocument document = parse("<r><a><a1><x/></a1><a2/></a><b/></r>");
    DomDocumentItemModel model;
    model.initialize(&document);
    const DomDocumentItem* root = model.getRootItem();
    DomDocumentItem* a = root->getChild(0);
    DomDocumentItem* a1 = a->getChild(0);
    DomDocumentItem* x = a1->getChild(0);
    DomDocumentItem* a2 = a->getChild(1);
    DomDocumentItem* b = root->getChild(1);
    EXPECT_EQ(root->getNextSibling(), a);
    EXPECT_EQ(a->getNextSibling(), a1);
    EXPECT_EQ(a1->getNextSibling(), x);
    EXPECT_EQ(x->getNextSibling(), a2) << "the parent's next sibling";
    EXPECT_EQ(a2->getNextSibling(), b) << "the parent's next sibling";
    EXPECT_EQ(b->getNextSibling(), nullptr);
    EXPECT_EQ(b->getPreviousSibling(), a2) << "the last child of the previous sibling";
    EXPECT_EQ(a2->getPreviousSibling(), x);
    EXPECT_EQ(x->getPreviousSibling(), a1) << "the parent when there is no previous sibling";
    EXPECT_EQ(a->getPreviousSibling(), root);
    EXPECT_EQ(root->getPreviousSibling(), nullptr);

    // The walk looks at most two levels up: from a leaf three levels deep it stops.
    QDomDocument deep = parse("<r><a><b><c/></b></a><d/></r>");
    model.initialize(&deep);
    // Neither c nor its parent b has a next sibling. The next element, d, sits beside a, which is
    // one level further up than the walk looks.
    EXPECT_EQ(model.getItem("c")->getNextSibling(), nullptr);
}

// Warnings of the model tester, collected while it runs.
QStringList& testerWarnings()
{
    // Held in a function because the message handler is a plain function pointer, so its lambda
    // cannot capture a local list.
    static QStringList warnings;
    return warnings;
}

TEST(DomDocumentItemModel, PassesQtsModelTesterOverThreeLevels)
{
    QDomDocument document = parse(catalogue);
    DomDocumentItemModel model;
    // The list is static and keeps its content between runs in one process, so it is emptied
    // first.
    testerWarnings().clear();
    const QtMessageHandler previous = qInstallMessageHandler([](QtMsgType type, const QMessageLogContext&, const QString& message) {
        if (type != QtDebugMsg)
            testerWarnings() << message;
    });
    {
        // The tester is attached while the model is empty, so it checks the signals of every reset
        // below. Warning mode reports a broken rule as a message, which the handler collects,
        // instead of aborting. The block ends its life before the previous handler is restored.
        QAbstractItemModelTester tester(&model, QAbstractItemModelTester::FailureReportingMode::Warning);
        model.initialize(&document);
        model.initialize(&document, "grid");
        model.clear();
        model.initialize(&document);
    }
    qInstallMessageHandler(previous);
    EXPECT_TRUE(testerWarnings().isEmpty()) << testerWarnings().join("\n").toStdString();
    // The last initialize used no root tag, so the three children of the catalogue are back.
    EXPECT_EQ(model.rowCount(), 3);
}

} // namespace TabulaDomModelTests

/*
 * Checks how load handles decide whether a tree and the objects below it accept modification
 * reports. Each row of the main test drives a fresh Scene, whose slots and State() add text to one
 * event list, and the whole list is compared, so order and extra events matter. A tree given a
 * handle drops reports until the handle's last reference goes or it is switched to edit mode; an
 * object follows its tree unless it has a load of its own. The last two tests check what the same
 * reports write to the log.
 */
#include "ExperimentLogCapture.h"

#include "Modification/LoadHandle.h"
#include "Modification/ModifiableObject.h"
#include "Modification/ModifiableTree.h"

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace ModificationTesting {

using namespace Qyr::Oskel::DataModel;

// The inherited constructors let it be built on a tree or on another object; both are used below.
class PlainObject : public ModifiableObject {
public:
    using ModifiableObject::ModifiableObject;
};

// One document: a tree, an object below it, and the events they report, in order.
struct Scene {
    // Declared before the object, so the object is destroyed first and never outlives the tree it
    // was built on.
    std::unique_ptr<ModifiableTree> tree;
    std::unique_ptr<PlainObject> object;
    std::vector<std::string> events;

    void MakeTree(std::shared_ptr<LoadHandle> handle = {})
    {
        tree = std::make_unique<ModifiableTree>(std::move(handle));
        // Connected before the object is made, so a report during its construction would show in
        // the events. The slot keeps this, so a Scene must stay where it is.
        tree->ConnectTreeModified([this](const bool& modified) { Note(std::string("tree:") + (modified ? "1" : "0")); });
        object = std::make_unique<PlainObject>(*tree);
    }
    void Note(std::string event) { events.push_back(std::move(event)); }
    void Watch(const std::shared_ptr<LoadHandle>& handle, const std::string& name)
    {
        // The slot records whether the tree was still loading when the handle ended.
        handle->OnDestroyed([this, name] {
            // The tree may already be gone when a handle ends; then only the name is noted, as in
            // "destroyed:document".
            Note("destroyed:" + name + (tree ? (tree->IsLoading() ? " tree loading" : " tree editing") : ""));
        });
    }
    void State()
    {
        // Needs a living tree, while the object may be gone; its part of the text is then left
        // out.
        Note(std::string("tree ") + (tree->IsLoading() ? "loading" : "editing") + (tree->IsModified() ? " modified" : " clean")
             + (object ? (object->IsLoading() ? ", object loading" : ", object editing") : ""));
    }
};

struct LoadRow {
    const char* name;
    std::function<void(Scene&)> run;
    std::vector<std::string> expected;
};

TEST(ModificationTracking, LoadHandlesTreesAndObjectsFollowTheirModes)
{
    const LoadRow rows[] = {
        {"a tree without a handle fires true once for two reports",
         [](Scene& s) {
             s.MakeTree();
             s.State();
             s.tree->SetModified("A::First");
             // The tree is already modified by the first report, so this one changes nothing and
             // fires nothing.
             s.tree->SetModified("A::Second");
             s.State();
         },
         {"tree editing clean, object editing", "tree:1", "tree editing modified, object editing"}},
        {"resetting fires false once",
         [](Scene& s) {
             s.MakeTree();
             s.tree->SetModified("A::Change");
             s.tree->ResetModified();
             // Nothing is left to clear, so only the first reset gives "tree:0".
             s.tree->ResetModified();
             s.State();
         },
         {"tree:1", "tree:0", "tree editing clean, object editing"}},
        {"a tree with a kept handle drops reports and hands out the same handle",
         [](Scene& s) {
             auto handle = std::make_shared<LoadHandle>();
             s.MakeTree(handle);
             // Dropped, not kept for later: the state below still says clean.
             s.tree->SetModified("A::Change");
             s.Note(s.tree->RequestLoad("Loader") == handle ? "same handle" : "other handle");
             s.State();
         },
         {"same handle", "tree loading clean, object loading"}},
        {"releasing the last reference fires the destroyed slots, then edits without a notification",
         [](Scene& s) {
             auto handle = std::make_shared<LoadHandle>();
             s.MakeTree(handle);
             s.Watch(handle, "document");
             // Now two references share one load. Dropping the first leaves the tree loading;
             // dropping this one ends it, which works only because the tree holds no owning
             // reference itself.
             auto again = s.tree->RequestLoad("Loader");
             handle.reset();
             s.State();
             again.reset();
             s.State();
         },
         {"tree loading clean, object loading", "destroyed:document tree loading", "tree editing clean, object editing"}},
        {"a tree in edit mode gives an empty handle",
         [](Scene& s) {
             s.MakeTree();
             // Callers must expect an empty handle, since a tree that is already editing doesn't
             // go back to loading.
             s.Note(s.tree->RequestLoad("Loader") ? "handle" : "empty");
         },
         {"empty"}},
        {"an object under an editing tree gives an empty handle and reports to the tree",
         [](Scene& s) {
             s.MakeTree();
             s.Note(s.object->RequestLoad("Loader") ? "handle" : "empty");
             // The object passes its report up, so the event and the modified state are the
             // tree's.
             s.object->SetModified("Object::Change");
             s.State();
         },
         {"empty", "tree:1", "tree editing modified, object editing"}},
        {"an object under a loading tree gets its own handle, the same while it lives",
         [](Scene& s) {
             auto document = std::make_shared<LoadHandle>();
             s.MakeTree(document);
             auto first = s.object->RequestLoad("Loader");
             auto second = s.object->RequestLoad("Loader");
             // The object's handle must exist, be shared by both requests, and differ from the
             // document's.
             s.Note(first && first == second && first != document ? "own handle, same twice" : "wrong handle");
         },
         {"own handle, same twice"}},
        {"an object's load outlasts the tree's and drops reports until its handle ends",
         [](Scene& s) {
             auto document = std::make_shared<LoadHandle>();
             s.MakeTree(document);
             auto own = s.object->RequestLoad("Loader");
             s.Watch(own, "object");
             // Ends the tree's load only; the object goes on loading through its own handle.
             document.reset();
             s.State();
             // Still dropped although the tree is editing. The same call after own.reset() gets
             // through and gives the single "tree:1".
             s.object->SetModified("Object::Change");
             own.reset();
             s.State();
             s.object->SetModified("Object::Change");
         },
         {"tree editing clean, object loading", "destroyed:object tree editing", "tree editing clean, object editing",
          "tree:1"}},
        {"switching an object in default mode switches the whole tree",
         [](Scene& s) {
             auto document = std::make_shared<LoadHandle>();
             s.MakeTree(document);
             // The object has no load of its own, so the switch goes to the tree and takes effect
             // although the document handle is still held.
             s.object->SwitchToEditMode();
             s.State();
         },
         {"tree editing clean, object editing"}},
        {"switching an object in load mode ends only its own load",
         [](Scene& s) {
             auto document = std::make_shared<LoadHandle>();
             s.MakeTree(document);
             auto own = s.object->RequestLoad("Loader");
             // The object falls back to following its tree. The tree is still loading, so the
             // object still counts as loading and its next report is dropped.
             s.object->SwitchToEditMode();
             s.State();
             s.object->SetModified("Object::Change");
         },
         {"tree loading clean, object loading"}},
        {"a handle that outlives its object only fires its slots",
         [](Scene& s) {
             auto document = std::make_shared<LoadHandle>();
             s.MakeTree(document);
             auto own = s.object->RequestLoad("Loader");
             s.Watch(own, "object");
             s.object.reset();
             // The object is gone, so ending its handle runs the slot and leaves the tree loading.
             own.reset();
             s.State();
         },
         {"destroyed:object tree loading", "tree loading clean"}},
        {"a handle that outlives its tree only fires its slots",
         [](Scene& s) {
             auto document = std::make_shared<LoadHandle>();
             s.MakeTree(document);
             s.Watch(document, "document");
             // The object goes before the tree it was built on.
             s.object.reset();
             s.tree.reset();
             document.reset();
         },
         {"destroyed:document"}},
        {"a handle made before the tree is bound by the tree, replacing its earlier binding",
         [](Scene& s) {
             auto document = std::make_shared<LoadHandle>();
             ModifiableTree earlier(document);
             // Binds the same handle to the Scene's tree. When it ends, only this tree starts
             // editing; the earlier one is no longer told and stays loading.
             s.MakeTree(document);
             document.reset();
             s.Note(earlier.IsLoading() ? "earlier loading" : "earlier editing");
             s.State();
         },
         {"earlier loading", "tree editing clean, object editing"}},
        {"objects reach the root tree and its notification",
         [](Scene& s) {
             s.MakeTree();
             // Built on the object, not on the tree, so the root has to be reached through two
             // levels.
             PlainObject child(*s.object);
             s.Note(&child.GetModifiableTree() == s.tree.get() ? "root" : "not root");
             // Joins the tree's own notification after the slot from MakeTree, so "tree:1" is
             // noted first.
             child.ConnectTreeModified([&s](const bool& modified) { s.Note(modified ? "child sees 1" : "child sees 0"); });
             child.SetModified("Child::Change");
         },
         {"root", "tree:1", "child sees 1"}},
    };

    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        // A new Scene per row keeps trees and events from carrying over. Handles local to a row
        // end when it returns, before the comparison.
        Scene scene;
        row.run(scene);
        EXPECT_EQ(scene.events, row.expected);
    }
}

TEST(ModificationTracking, ReportsAndLateLoadRequestsAreLoggedWithTheirReason)
{
    Testing::LogCapture capture;
    ModifiableTree tree;
    tree.SetModified("Qyr::Test::Change");
    // The request gets no handle but still leaves a log line naming who asked.
    EXPECT_FALSE(tree.RequestLoad("Qyr::Test::Open"));

    const std::vector<std::string> expected{
        "Experiment modified from Qyr::Test::Change",
        "Requesting load from Qyr::Test::Open after switching to edit mode"};
    EXPECT_EQ(capture.Messages(), expected);
    // Looks for the text anywhere in the originator, so what stands before or after it is free.
    for (const auto& origin : capture.Originators())
        EXPECT_NE(origin.find(".Experiment"), std::string::npos) << origin;
}

TEST(ModificationTracking, ReportsWhileLoadingWriteNothing)
{
    auto document = std::make_shared<LoadHandle>();
    ModifiableTree tree(document);
    // Started after the tree is built, so only the report itself could write here. Dropping a
    // report covers the log as well as the notification.
    Testing::LogCapture capture;
    tree.SetModified("Qyr::Test::Change");
    EXPECT_TRUE(capture.Messages().empty());
}

} // namespace ModificationTesting

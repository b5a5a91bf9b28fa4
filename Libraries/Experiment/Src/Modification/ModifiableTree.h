/*
 * Declares the tree as a shell around one of two modes, behind a private pointer that the
 * constructor fills and SwitchToEditMode replaces. The modified flag is a member of the edit mode
 * alone, so it begins at false whenever that mode is installed. Load handles find the tree through
 * a shared access record instead of a direct pointer, which lets either side go first.
 */
#pragma once
// The root of the modification tree: keeps the document's modified flag and fires the
// tree-modified notification when it changes. Constructed with a load handle, it starts in load
// mode (reports are dropped) until the last reference to the handle is released.

#include "ExperimentExport.h"
#include "Modification/ModifiableNode.h"

#include <fastsignals/signal.h>

#include <memory>
#include <string>

namespace Qyr::Oskel::DataModel {

struct ModifiableTreeAccess;

class EXPERIMENT_EXPORT ModifiableTree : public ModifiableNode {
public:
    // What differs between loading and editing. Unlike the modes of a ModifiableObject, these have
    // no switch of their own: the tree replaces them.
    class IModificationMode {
    public:
        virtual ~IModificationMode() = default;
        virtual void SetModified(const std::string& reason) = 0;
        virtual bool IsModified() const = 0;
        virtual std::shared_ptr<LoadHandle> RequestLoad(const std::string& reason) = 0;
        virtual bool IsLoading() const = 0;
        virtual void ResetModified() = 0;
    };
    class EditMode;
    class LoadMode;

    // Without a handle the tree is in edit mode from the start and counts reports at once.
    explicit ModifiableTree(std::shared_ptr<LoadHandle> loadHandle = {});
    ~ModifiableTree() override;

    // The mode and the access record hold this object's address, so a copy would share state that
    // points back to the source.
    ModifiableTree(const ModifiableTree&) = delete;
    ModifiableTree& operator=(const ModifiableTree&) = delete;

    std::shared_ptr<LoadHandle> RequestLoad(const std::string& reason) override;
    bool IsLoading() const override;
    void SwitchToEditMode() override;
    void SetModified(const std::string& reason) override;
    ModifiableTree& GetModifiableTree() override;
    fastsignals::connection ConnectTreeModified(const fastsignals::function<void(const bool&)>& slot) override;

    bool IsModified() const;
    void ResetModified();

private:
    // Handles keep only a weak reference to this record; the destructor clears its node.
    std::shared_ptr<ModifiableTreeAccess> m_access;
    // Set in both branches of the constructor, so the methods use it without a null check.
    std::unique_ptr<IModificationMode> m_mode;
    fastsignals::signal<void(const bool&)> m_treeModifiedSignal;
};

class EXPERIMENT_EXPORT ModifiableTree::EditMode : public ModifiableTree::IModificationMode {
public:
    explicit EditMode(ModifiableTree& tree);
    void SetModified(const std::string& reason) override;
    bool IsModified() const override;
    std::shared_ptr<LoadHandle> RequestLoad(const std::string& reason) override;
    bool IsLoading() const override;
    void ResetModified() override;

private:
    // Needed to fire the tree's signal when the flag is reset.
    ModifiableTree& m_tree;
    bool m_isModified = false;
};

class EXPERIMENT_EXPORT ModifiableTree::LoadMode : public ModifiableTree::IModificationMode {
public:
    LoadMode(ModifiableTree& tree, const std::shared_ptr<LoadHandle>& loadHandle);
    void SetModified(const std::string& reason) override;
    bool IsModified() const override;
    std::shared_ptr<LoadHandle> RequestLoad(const std::string& reason) override;
    bool IsLoading() const override;
    void ResetModified() override;

private:
    ModifiableTree& m_tree;
    // Weak, because the load must end when the outside holders release the handle.
    std::weak_ptr<LoadHandle> m_loadHandle;
};

} // namespace Qyr::Oskel::DataModel

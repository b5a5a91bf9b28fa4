/*
 * Keeps the root's modified state in a mode object that is replaced when loading ends. Reports
 * from the nodes below end in SetModified, which compares the flag before and after and fires the
 * signal only on a change. In load mode the flag reads false and reports vanish, so a load leaves
 * no trace. The last load handle's destructor calls SwitchToEditMode through the shared access
 * record, and the tree then starts unmodified.
 */
#include "Modification/ModifiableTree.h"
#include "Modification/LoadHandle.h"
#include "Modification/ModifiableTreeAccess.h"

#include "ExperimentLogger.h"

#include <boost/log/sources/record_ostream.hpp>

namespace Qyr::Oskel::DataModel {

ModifiableTree::ModifiableTree(std::shared_ptr<LoadHandle> loadHandle)
    : m_access(std::make_shared<ModifiableTreeAccess>(this))
{
    if (loadHandle) {
        // Binds a handle that was created without a node, so that its destructor can find this
        // tree.
        loadHandle->m_access = m_access;
        m_mode = std::make_unique<LoadMode>(*this, loadHandle);
    } else {
        m_mode = std::make_unique<EditMode>(*this);
    }
    // The tree's copy of the handle goes out of scope here.
}

ModifiableTree::~ModifiableTree()
{
    // Handles refer to the tree through this record; with node null, their release leaves the
    // destroyed tree alone.
    m_access->node = nullptr;
}

std::shared_ptr<LoadHandle> ModifiableTree::RequestLoad(const std::string& reason)
{
    return m_mode->RequestLoad(reason);
}

bool ModifiableTree::IsLoading() const
{
    return m_mode->IsLoading();
}

void ModifiableTree::SwitchToEditMode()
{
    // The flag lives in the EditMode object, so replacing one that is already in place would lose
    // an unsaved modification.
    if (m_mode->IsLoading())
        m_mode = std::make_unique<EditMode>(*this);
}

void ModifiableTree::SetModified(const std::string& reason)
{
    const bool before = m_mode->IsModified();
    m_mode->SetModified(reason);
    const bool after = m_mode->IsModified();
    // Two reports in a row give false to true, which fires, then true to true, which is silent.
    if (after != before)
        m_treeModifiedSignal(after);
}

ModifiableTree& ModifiableTree::GetModifiableTree()
{
    return *this;
}

fastsignals::connection ModifiableTree::ConnectTreeModified(const fastsignals::function<void(const bool&)>& slot)
{
    return m_treeModifiedSignal.connect(slot);
}

bool ModifiableTree::IsModified() const
{
    return m_mode->IsModified();
}

void ModifiableTree::ResetModified()
{
    m_mode->ResetModified();
}

// Edit mode -------------------------------------------------------------------------------------

ModifiableTree::EditMode::EditMode(ModifiableTree& tree)
    : m_tree(tree)
{
}

void ModifiableTree::EditMode::SetModified(const std::string& reason)
{
    BOOST_LOG_SEV(ExperimentLogger(), Logger::debug) << "Experiment modified from " << reason;
    m_isModified = true;
}

bool ModifiableTree::EditMode::IsModified() const
{
    return m_isModified;
}

std::shared_ptr<LoadHandle> ModifiableTree::EditMode::RequestLoad(const std::string& reason)
{
    BOOST_LOG_SEV(ExperimentLogger(), Logger::debug)
        << "Requesting load from " << reason << " after switching to edit mode";
    // A tree in edit mode does not go back to loading; the caller must cope with an empty handle.
    return {};
}

bool ModifiableTree::EditMode::IsLoading() const
{
    return false;
}

void ModifiableTree::EditMode::ResetModified()
{
    if (!m_isModified)
        return;
    // Cleared before the signal, so a slot that calls IsModified already reads false.
    m_isModified = false;
    m_tree.m_treeModifiedSignal(false);
}

// Load mode -------------------------------------------------------------------------------------

ModifiableTree::LoadMode::LoadMode(ModifiableTree& tree, const std::shared_ptr<LoadHandle>& loadHandle)
    : m_tree(tree)
    , m_loadHandle(loadHandle)
{
}

void ModifiableTree::LoadMode::SetModified(const std::string&)
{
}

bool ModifiableTree::LoadMode::IsModified() const
{
    return false;
}

std::shared_ptr<LoadHandle> ModifiableTree::LoadMode::RequestLoad(const std::string&)
{
    if (auto handle = m_loadHandle.lock())
        return handle;
    // Reached when the earlier handle has expired; the new one uses the same access record and so
    // ends the same load mode.
    auto handle = std::make_shared<LoadHandle>(m_tree.m_access);
    m_loadHandle = handle;
    return handle;
}

bool ModifiableTree::LoadMode::IsLoading() const
{
    return true;
}

void ModifiableTree::LoadMode::ResetModified()
{
}

} // namespace Qyr::Oskel::DataModel

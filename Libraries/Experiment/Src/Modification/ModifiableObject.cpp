/*
 * Gives each object below the tree a replaceable mode that decides what a change report or load
 * request does. The public methods forward to the current mode: the default mode passes calls on
 * to the parent, while the load mode swallows reports and hands out a load handle. RequestLoad
 * moves an object into load mode if its parent is loading, and the handle's destruction moves it
 * back through SwitchToEditMode. Both transitions replace m_mode from inside a method of the mode
 * being replaced.
 */
#include "Modification/ModifiableObject.h"
#include "Modification/LoadHandle.h"
#include "Modification/ModifiableTree.h"
#include "Modification/ModifiableTreeAccess.h"

namespace Qyr::Oskel::DataModel {

ModifiableObject::ModifiableObject(ModifiableNode& parent)
    : m_parent(parent)
    , m_mode(std::make_unique<DefaultMode>(*this))
{
}

ModifiableObject::ModifiableObject(const ModifiableObject& other)
    : ModifiableNode(other)
    , m_parent(other.m_parent)
    , m_mode(std::make_unique<DefaultMode>(*this))
{
}

ModifiableObject& ModifiableObject::operator=(const ModifiableObject&)
{
    // The parent is fixed for an object's life; the mode is the object's own.
    return *this;
}

ModifiableObject::~ModifiableObject() = default;

std::shared_ptr<LoadHandle> ModifiableObject::RequestLoad(const std::string& reason)
{
    return m_mode->RequestLoad(reason);
}

bool ModifiableObject::IsLoading() const
{
    return m_mode->IsLoading();
}

void ModifiableObject::SwitchToEditMode()
{
    m_mode->SwitchToEditMode();
}

void ModifiableObject::SetModified(const std::string& reason)
{
    m_mode->SetModified(reason);
}

ModifiableTree& ModifiableObject::GetModifiableTree()
{
    return m_parent.GetModifiableTree();
}

fastsignals::connection ModifiableObject::ConnectTreeModified(const fastsignals::function<void(const bool&)>& slot)
{
    return m_parent.ConnectTreeModified(slot);
}

// Default mode ----------------------------------------------------------------------------------

ModifiableObject::DefaultMode::DefaultMode(ModifiableObject& object)
    : m_object(object)
{
}

// Goes up one level at a time: each parent applies its own mode, so the first loading ancestor
// stops the report.
void ModifiableObject::DefaultMode::SetModified(const std::string& reason)
{
    m_object.m_parent.SetModified(reason);
}

std::shared_ptr<LoadHandle> ModifiableObject::DefaultMode::RequestLoad(const std::string& reason)
{
    // Asks the parent chain; outside a load the object keeps its default mode and the caller gets
    // an empty pointer.
    if (!IsLoading())
        return {};
    // Installing the load mode destroys this mode: nothing of it is used afterwards.
    ModifiableObject& object = m_object;
    object.m_mode = std::make_unique<LoadMode>(object);
    // Must go through object.m_mode, which is now the load mode and creates the handle.
    return object.m_mode->RequestLoad(reason);
}

bool ModifiableObject::DefaultMode::IsLoading() const
{
    return m_object.m_parent.IsLoading();
}

void ModifiableObject::DefaultMode::SwitchToEditMode()
{
    m_object.m_parent.SwitchToEditMode();
}

// Load mode -------------------------------------------------------------------------------------

ModifiableObject::LoadMode::LoadMode(ModifiableObject& object)
    : m_object(object)
    , m_access(std::make_shared<ModifiableTreeAccess>(&object))
{
}

ModifiableObject::LoadMode::~LoadMode()
{
    // A handle being released may hold the record locked at this moment, so the record can outlive
    // the mode and must not keep pointing at the object.
    m_access->node = nullptr;
}

void ModifiableObject::LoadMode::SetModified(const std::string&)
{
}

// Callers that ask during the same load share one handle, so the load ends when the last of them
// lets go.
std::shared_ptr<LoadHandle> ModifiableObject::LoadMode::RequestLoad(const std::string&)
{
    if (auto handle = m_loadHandle.lock())
        return handle;
    auto handle = std::make_shared<LoadHandle>(m_access);
    // Kept weakly: a strong reference here would keep the object loading for good.
    m_loadHandle = handle;
    return handle;
}

bool ModifiableObject::LoadMode::IsLoading() const
{
    return true;
}

void ModifiableObject::LoadMode::SwitchToEditMode()
{
    // Replacing the mode destroys this one: the last thing done here.
    ModifiableObject& object = m_object;
    object.m_mode = std::make_unique<DefaultMode>(object);
}

} // namespace Qyr::Oskel::DataModel

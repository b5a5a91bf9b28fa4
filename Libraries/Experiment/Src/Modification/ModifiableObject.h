#pragma once
// A node below the tree (a data object, a display): reports changes to its parent, and can be
// loaded on its own while its parent is loading. Its load then lasts until its own handle is
// released, even when the tree has already switched to edit mode.

#include "ExperimentExport.h"
#include "Modification/ModifiableNode.h"

#include <memory>
#include <string>

namespace Qyr::Oskel::DataModel {

struct ModifiableTreeAccess;

class EXPERIMENT_EXPORT ModifiableObject : public ModifiableNode {
public:
    class IModificationMode {
    public:
        virtual ~IModificationMode() = default;
        virtual void SetModified(const std::string& reason) = 0;
        virtual std::shared_ptr<LoadHandle> RequestLoad(const std::string& reason) = 0;
        virtual bool IsLoading() const = 0;
        virtual void SwitchToEditMode() = 0;
    };
    class DefaultMode;
    class LoadMode;

    explicit ModifiableObject(ModifiableNode& parent);
    ~ModifiableObject() override;

    std::shared_ptr<LoadHandle> RequestLoad(const std::string& reason) override;
    bool IsLoading() const override;
    void SwitchToEditMode() override;
    void SetModified(const std::string& reason) override;
    ModifiableTree& GetModifiableTree() override;
    fastsignals::connection ConnectTreeModified(const fastsignals::function<void(const bool&)>& slot) override;

protected:
    // Copies share the parent and start in default mode.
    ModifiableObject(const ModifiableObject& other);
    ModifiableObject& operator=(const ModifiableObject& other);

private:
    ModifiableNode& m_parent;
    std::unique_ptr<IModificationMode> m_mode;
};

class EXPERIMENT_EXPORT ModifiableObject::DefaultMode : public ModifiableObject::IModificationMode {
public:
    explicit DefaultMode(ModifiableObject& object);
    void SetModified(const std::string& reason) override;
    std::shared_ptr<LoadHandle> RequestLoad(const std::string& reason) override;
    bool IsLoading() const override;
    void SwitchToEditMode() override;

private:
    ModifiableObject& m_object;
};

class EXPERIMENT_EXPORT ModifiableObject::LoadMode : public ModifiableObject::IModificationMode {
public:
    explicit LoadMode(ModifiableObject& object);
    ~LoadMode() override;
    void SetModified(const std::string& reason) override;
    std::shared_ptr<LoadHandle> RequestLoad(const std::string& reason) override;
    bool IsLoading() const override;
    void SwitchToEditMode() override;

private:
    ModifiableObject& m_object;
    std::weak_ptr<LoadHandle> m_loadHandle;
    std::shared_ptr<ModifiableTreeAccess> m_access;
};

} // namespace Qyr::Oskel::DataModel

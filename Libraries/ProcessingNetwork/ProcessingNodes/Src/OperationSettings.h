#pragma once
// The settings record of an operation or image filter whose parameters a user may edit: one
// setting item per parameter, keyed by the item's tag type. The owner reads and changes items;
// every change sends a copy of the item to the settings view; an item the user edited comes back
// through ChangeSettingItem and is announced to the owner with its previous value.
//
// Threads: the owner changes items on its worker; edits from the view arrive on the worker given
// to SetModelSink, and the item-changed slots run there. The table is guarded, so the two workers
// may differ; a pointer from FindItem stays valid until the item is replaced or the record goes.

#include "ExperimentExport.h"
#include "Node.h"
#include "SettingItem.h"

#include "Presenter/Presenter.h"
#include "presenters/OperationSettings.h"

#include <fastsignals/signal.h>

#include <any>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <typeindex>
#include <typeinfo>

namespace Qyr::Oskel::Threading {
class BackgroundWorker;
}

namespace Qyr::Oskel::DataProcessing {

class EXPERIMENT_EXPORT OperationSettings
    : public ISettings
    , public Threading::Model<Model::IOperationSettings, Presenter::OperationSettings>
{
public:
    using ItemChangedCallback = fastsignals::function<void(Types::ISettingItem* const&, const std::any&)>;
    using EditRefusedCallback = fastsignals::function<void(const std::string&)>;

    // No items, a new presenter, no model sink.
    OperationSettings();
    // A new presenter, no model sink, a clone of every item with a new, unconnected signal.
    OperationSettings(const OperationSettings& other);
    OperationSettings& operator=(const OperationSettings&) = delete;
    ~OperationSettings() override;

    std::unique_ptr<ISettings> Clone() const override;

    // Creates the tag's item with the value and the tag's description on first use; later sets
    // change the stored value only when it differs. Either way a copy goes to the view.
    template <class Tag>
    void SetValue(const typename Tag::ValueType& value)
    {
        SetTagValue(typeid(Tag), std::any(value), [&value] { return std::make_unique<Types::SettingItem<Tag>>(value); });
    }

    // Inserts the item when its tag is new, otherwise gives the stored item the item's value (the
    // stored object stays). A copy goes to the view; the item-changed slots are not called.
    void SetItem(std::unique_ptr<Types::ISettingItem> item);
    // SetItem for every item of the list, in list order.
    void SetItems(std::unique_ptr<Types::OperationSettings> items);

    // The stored item of the tag, or null.
    Types::ISettingItem* FindItem(const std::type_info& tag) const;
    template <class Tag>
    Types::SettingItem<Tag>* FindItem() const
    {
        return dynamic_cast<Types::SettingItem<Tag>*>(FindItem(typeid(Tag)));
    }

    // The slot receives the new item and the previous value after a user's edit of the tag's item.
    // It stays connected while the entry exists. A tag without entry raises std::out_of_range
    // "invalid map<K, T> key".
    void ConnectItemChanged(const std::type_info& tag, ItemChangedCallback callback);
    template <class Tag>
    void ConnectItemChanged(ItemChangedCallback callback)
    {
        ConnectItemChanged(typeid(Tag), std::move(callback));
    }

    // An edit from the view that was refused (wrong value type, outside the described range, NaN):
    // the slot receives the reason; the stored item is kept and sent to the view again.
    fastsignals::connection ConnectEditRefused(EditRefusedCallback callback);

    // Binds the record to its presenter's model source on the worker: from then on the view's
    // edits arrive on that worker. A second call raises std::runtime_error. The worker outlives
    // the record; the record's destruction waits for an edit running on it.
    void SetModelSink(Threading::BackgroundWorker& worker);

    // An item the user edited in the view.
    void ChangeSettingItem(std::unique_ptr<Types::ISettingItem> item) override;

private:
    using ItemChangedSignal = fastsignals::signal<void(Types::ISettingItem* const&, const std::any&)>;
    struct Entry
    {
        std::unique_ptr<Types::ISettingItem> item;
        std::shared_ptr<ItemChangedSignal> changed;
    };
    struct ModelSink;

    void SetTagValue(const std::type_info& tag, const std::any& value,
                     const std::function<std::unique_ptr<Types::ISettingItem>()>& make);
    void Publish(std::unique_ptr<Types::ISettingItem> copy);
    void Refuse(std::unique_ptr<Types::ISettingItem> storedCopy, const std::string& reason);

    mutable std::mutex m_mutex;
    std::map<std::type_index, Entry> m_items;
    std::unique_ptr<ModelSink> m_modelSink;
    fastsignals::signal<void(const std::string&)> m_editRefused;
};

} // namespace Qyr::Oskel::DataProcessing

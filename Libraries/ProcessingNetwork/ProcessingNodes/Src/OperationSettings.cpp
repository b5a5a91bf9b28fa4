#include "OperationSettings.h"

#include "ExperimentLogger.h"

#include "Diagnostics/LibraryTexts.h"
#include "Threading/BackgroundWorker.h"

#include <boost/log/sources/record_ostream.hpp>

#include <cmath>
#include <sstream>
#include <stdexcept>
#include <utility>

namespace Qyr::Oskel::DataProcessing {

// The record's attachment to its presenter's model source. When it goes, it detaches, and then
// waits for an edit already running on the worker, so no edit outlives the record.
struct OperationSettings::ModelSink
{
    explicit ModelSink(Threading::BackgroundWorker& w) : worker(w) {}
    ~ModelSink()
    {
        Threading::ModelSource<Model::IOperationSettings>::Detach(attachment);
        try
        {
            if (worker.IsRunning() && !worker.IsOnBackgroundThread())
                worker.Call([] {});
        }
        catch (...)
        {
            // A worker that stops meanwhile runs nothing more either.
        }
    }
    Threading::BackgroundWorker& worker;
    Threading::ModelAttachment attachment;
};

namespace OperationSettingsDetail {

const Types::SettingItemBase* AsSettingItem(const Types::ISettingItem& item)
{
    return dynamic_cast<const Types::SettingItemBase*>(&item);
}

std::any ValueOf(const Types::ISettingItem& item)
{
    const auto* known = AsSettingItem(item);
    return known ? known->GetValue() : std::any();
}

// Why an edited item may not replace the stored one, or empty when it may. The stored item's
// description is the one that counts: the edited item came from outside.
std::string EditRefusal(const Types::ISettingItem& stored, const Types::ISettingItem& edited)
{
    if (edited.ValueType() != stored.ValueType())
        return "the edited value is of another type";
    const auto* storedItem = AsSettingItem(stored);
    const auto* editedItem = AsSettingItem(edited);
    const std::optional<double> number = editedItem ? editedItem->NumericValue() : std::nullopt;
    if (number && std::isnan(*number))
        return "the edited value is not a number";
    if (!storedItem || !storedItem->HasDescription())
        return {};
    const auto range = storedItem->GetDescription().range;
    if (!range)
        return {};
    if (!number)
        return "the edited value cannot be checked against its range";
    if (*number < range->first || *number > range->second)
    {
        std::ostringstream text;
        text << "the edited value " << *number << " lies outside " << range->first << " to " << range->second;
        return text.str();
    }
    return {};
}

std::string SettingName(const Types::ISettingItem& item)
{
    const auto* known = AsSettingItem(item);
    if (known && known->HasDescription() && !known->GetDescription().name.empty())
        return known->GetDescription().name;
    return item.TagType().name();
}

} // namespace OperationSettingsDetail

OperationSettings::OperationSettings()
    : Threading::Model<Model::IOperationSettings, Presenter::OperationSettings>(
          std::make_shared<Presenter::OperationSettings>())
{
}

OperationSettings::OperationSettings(const OperationSettings& other)
    : OperationSettings()
{
    std::lock_guard lock(other.m_mutex);
    for (const auto& [tag, entry] : other.m_items)
        m_items.emplace(tag, Entry{entry.item->Clone(), std::make_shared<ItemChangedSignal>()});
}

OperationSettings::~OperationSettings()
{
    // No edit reaches the record from here on.
    m_modelSink.reset();
}

std::unique_ptr<ISettings> OperationSettings::Clone() const
{
    return std::make_unique<OperationSettings>(*this);
}

void OperationSettings::SetTagValue(const std::type_info& tag, const std::any& value,
                                    const std::function<std::unique_ptr<Types::ISettingItem>()>& make)
{
    std::unique_ptr<Types::ISettingItem> copy;
    {
        std::lock_guard lock(m_mutex);
        const auto it = m_items.find(tag);
        if (it == m_items.end())
        {
            auto item = make();
            copy = item->Clone();
            m_items.emplace(tag, Entry{std::move(item), std::make_shared<ItemChangedSignal>()});
        }
        else
        {
            if (!it->second.item->ValueEquals(value))
                it->second.item->SetValue(value);
            copy = it->second.item->Clone();
        }
    }
    Publish(std::move(copy));
}

void OperationSettings::SetItem(std::unique_ptr<Types::ISettingItem> item)
{
    if (!item)
        return;
    auto copy = item->Clone();
    {
        std::lock_guard lock(m_mutex);
        const std::type_index tag(item->TagType());
        const auto it = m_items.find(tag);
        if (it == m_items.end())
            m_items.emplace(tag, Entry{std::move(item), std::make_shared<ItemChangedSignal>()});
        else
            it->second.item->SetValue(*item);
    }
    Publish(std::move(copy));
}

void OperationSettings::SetItems(std::unique_ptr<Types::OperationSettings> items)
{
    if (!items)
        return;
    // The list hands out its items only for reading: each goes in as a copy of its own.
    for (const auto& item : items->Items())
        if (item)
            SetItem(item->Clone());
}

Types::ISettingItem* OperationSettings::FindItem(const std::type_info& tag) const
{
    std::lock_guard lock(m_mutex);
    const auto it = m_items.find(tag);
    return it == m_items.end() ? nullptr : it->second.item.get();
}

void OperationSettings::ConnectItemChanged(const std::type_info& tag, ItemChangedCallback callback)
{
    std::shared_ptr<ItemChangedSignal> signal;
    {
        std::lock_guard lock(m_mutex);
        const auto it = m_items.find(tag);
        if (it == m_items.end())
            Exception::ThrowInvalidMapKey();
        signal = it->second.changed;
    }
    signal->connect(std::move(callback));
}

fastsignals::connection OperationSettings::ConnectEditRefused(EditRefusedCallback callback)
{
    return m_editRefused.connect(std::move(callback));
}

void OperationSettings::SetModelSink(Threading::BackgroundWorker& worker)
{
    if (m_modelSink)
        throw std::runtime_error("OperationSettings::SetModelSink - sink already initialized.");
    m_modelSink = std::make_unique<ModelSink>(worker);
    m_modelSink->attachment = Threading::ModelSource<Model::IOperationSettings>::Attach(worker, *this);
}

void OperationSettings::ChangeSettingItem(std::unique_ptr<Types::ISettingItem> item)
{
    if (!item)
        return;
    std::unique_ptr<Types::ISettingItem> replaced;
    std::unique_ptr<Types::ISettingItem> storedCopy;
    std::shared_ptr<ItemChangedSignal> signal;
    Types::ISettingItem* current = nullptr;
    std::any previous;
    std::string refusal;
    {
        std::lock_guard lock(m_mutex);
        const auto it = m_items.find(item->TagType());
        if (it == m_items.end())
            return;   // an item of a setting the record does not hold is dropped
        const Types::ISettingItem& stored = *it->second.item;
        refusal = OperationSettingsDetail::EditRefusal(stored, *item);
        if (!refusal.empty())
        {
            refusal = "Setting \"" + OperationSettingsDetail::SettingName(stored) + "\" not changed: " + refusal;
            storedCopy = stored.Clone();
        }
        else
        {
            previous = OperationSettingsDetail::ValueOf(stored);
            replaced = std::exchange(it->second.item, std::move(item));
            current = it->second.item.get();
            signal = it->second.changed;
        }
    }
    replaced.reset();
    if (!refusal.empty())
    {
        Refuse(std::move(storedCopy), refusal);
        return;
    }
    (*signal)(current, previous);
}

void OperationSettings::Publish(std::unique_ptr<Types::ISettingItem> copy)
{
    View().UpdateSettingItem(std::move(copy));
}

void OperationSettings::Refuse(std::unique_ptr<Types::ISettingItem> storedCopy, const std::string& reason)
{
    BOOST_LOG_SEV(DataModel::ExperimentLogger(), Logger::warning) << reason;
    m_editRefused(reason);
    // The view still shows the refused value: it gets the kept one back.
    Publish(std::move(storedCopy));
}

} // namespace Qyr::Oskel::DataProcessing

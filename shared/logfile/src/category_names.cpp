// Category name tables and severity levels.
#include "Qyr/Logging/FileLogWriter/TextLogWriterImpl.h"

#include <cwchar>
#include <mutex>
#include <shared_mutex>
#include <string>
#include <unordered_map>
#include <vector>

namespace Qyr::Logging::FileLogWriter {

namespace {

// Turns a category mask into readable text, such as "State changes;Method parameter" for general
// mask 0x00000003. A category set id selects one of two row tables, and the mask is then looked up
// in that table's cache, which starts with the single rows and gains each composed text on first
// use. The exported getters differ only in the encoding they return, because both forms are stored
// together. They hand out pointers into the global tables, so a caller frees nothing and must not
// use them after the library instance is gone.
struct Row {
    std::uint32_t mask;
    const wchar_t* name;
};

// The order matters: names are composed in this order.
const Row kGeneral[] = {
    {0xff0fffff, L"All"},
    {0x00000001, L"State changes"},
    {0x00000002, L"Method parameter"},
    {0x00000004, L"Method invocation"},
    {0x00000010, L"Synchronization"},
    {0x00000020, L"Notification"},
    {0x00000080, L"Startup/shutdown"},
    {0x00000100, L"Configuration"},
    {0x00000200, L"Communication"},
    {0x00000400, L"Hardware"},
    {0x00001000, L"Internal error"},
    {0x00002000, L"Decision point"},
    {0x00000008, L"Method parameters (obsolete)"},
    {0x00000040, L"Internal parameter (obsolete)"},
    {0x00000800, L"Process flow or points passed in code (obsolete)"},
    {0x01000000, L"Developer specific 1"},
    {0x02000000, L"Developer specific 2"},
    {0x04000000, L"Developer specific 3"},
    {0x08000000, L"Developer specific 4"},
    {0x10000000, L"Developer specific 5"},
    {0x20000000, L"Developer specific 6"},
    {0x40000000, L"Developer specific 7"},
    {0x80000000, L"Developer specific 8"},
};

// Rows are not sorted by value, and the text follows the row order: 0x14000000 gives the Glimrod
// commands text before "Brick lifecycle information". The same bit means something else here than
// in the general table, so a mask has no meaning without its set id.
const Row kInfrastructure[] = {
    {0xffffffff, L"All"},
    {0x00000001, L"Startup/shutdown of infra based services"},
    {0x00000002, L"Load/unload of infra libraries/applications"},
    {0x00000004, L"Incorrect use of the infrastructure library by clients"},
    {0x00000008, L"Infrastructure configuration errors and warnings"},
    {0x00000010, L"Infrastructure related object construction/destruction"},
    {0x00000100, L"Exception description string in debugger on throw"},
    {0x00000200, L"Exception rethrow by exception factory"},
    {0x00000400, L"Logging object initialization"},
    {0x00000800, L"Object publication/revocation using Component Binding"},
    {0x00001000, L"Component Binding get/query requests"},
    {0x00002000, L"Distributed client registration or notification for Component Binding"},
    {0x00004000, L"Event connection setup/shutdown"},
    {0x00008000, L"Event subscription/revocation"},
    {0x00010000, L"Event forwarding information"},
    {0x00020000, L"Persistency read request"},
    {0x00040000, L"Persistency write request"},
    {0x00080000, L"Persistency delete request"},
    {0x01000000, L"Lifecycle progress messages on phase entry, such as cocreating"},
    {0x02000000, L"Lifecycle progress messages on phase leave, such as cocreated"},
    {0x10000000, L"Internal commands for configuration processing by Glimrod"},
    {0x04000000, L"Brick lifecycle information"},
    {0x08000000, L"Internal brick infrastructure communication"},
    {0x20000000, L"Brick availability state"},
    {0x40000000, L"Health monitoring"},
};

// Both encodings are made once and kept, so that the getters can return plain pointers instead of
// building a string per call.
struct Name {
    std::wstring wide;
    std::string utf8;
};

// The rows are constant, while the cache grows with each new combination of bits. Access to the
// cache goes through the mutex of CategoryNameTables.
struct Table {
    const Row* rows;
    std::size_t count;
    std::unordered_map<std::uint32_t, Name> cache;
};

// One per library instance, built when the library loads. Lookups share a lock; composing a new
// text and caching it takes it alone, so writers may be called from several threads at once.
class CategoryNameTables {
public:
    CategoryNameTables()
        : infrastructure_{kInfrastructure, std::size(kInfrastructure), {}}
        , general_{kGeneral, std::size(kGeneral), {}}
    {
        // With the single rows cached up front, a mask equal to one row is found under the shared
        // lock, and only combinations or unknown bits have to be composed.
        for (Table* table : {&infrastructure_, &general_}) {
            table->cache.max_load_factor(1.0f);
            table->cache.rehash(8);
            for (std::size_t i = 0; i < table->count; ++i)
                table->cache.emplace(table->rows[i].mask, MakeName(table->rows[i].name));
        }
    }

    // The order of the checks decides the odd cases. An "all" mask gives "All" even for an unknown
    // set id, whereas mask 0 gives "Undefined category" only for a known one. Otherwise an unknown
    // set id gives null, which the getters pass on to their caller.
    const Name* Get(std::uint32_t setId, std::uint32_t mask)
    {
        static const Name all = MakeName(L"All");
        static const Name undefined = MakeName(L"Undefined category");
        if (mask == 0xff0fffff || mask == 0xffffffff)
            return &all;
        Table* table = nullptr;
        switch (setId) {
        case 0x5F425731:
        case 0x5F4257E1:
        case 0x5F4257F4: table = &general_; break;
        case 0x5F425713:
        case 0x5F4257F5: table = &infrastructure_; break;
        default: return nullptr;
        }
        if (mask == 0)
            return &undefined;
        // A writer logs the same category again and again: the thread's last answer comes back
        // without the shared lock. Cached names are never removed and, as nodes of the map, never
        // move: the pointer stays good.
        struct LastLookup {
            // The table is part of the key because 0x00000001 is "State changes" in one table and
            // a startup text in the other. The initial null matches no lookup, since a table has
            // been chosen by the time it is compared.
            const Table* table = nullptr;
            std::uint32_t mask = 0;
            const Name* name = nullptr;
        };
        thread_local LastLookup last;
        if (last.table == table && last.mask == mask)
            return last.name;
        const Name* name = Lookup(table, mask);
        last = {table, mask, name};
        return name;
    }

private:
    // The cached name, composed and cached first when new.
    const Name* Lookup(Table* table, std::uint32_t mask)
    {
        {
            std::shared_lock lock(mutex_);
            if (auto it = table->cache.find(mask); it != table->cache.end())
                return &it->second;
        }
        std::unique_lock lock(mutex_);
        // Another thread may have composed the same mask between the release of the shared lock
        // and this one, so the cache is searched again before any work is done.
        if (auto it = table->cache.find(mask); it != table->cache.end())
            return &it->second;
        std::wstring text;
        std::uint32_t remaining = mask;
        for (std::size_t i = 0; i < table->count && remaining != 0; ++i) {
            const Row& row = table->rows[i];
            // A row counts only when all its bits are still present, and its bits are then taken
            // out so that they are not named twice. For general mask 0xff1fffff the first row
            // matches and leaves 0x00100000, giving "All;Undefined category[0x00100000]".
            if ((remaining & row.mask) == row.mask) {
                if (!text.empty())
                    text += L';';
                text += row.name;
                remaining &= ~row.mask;
            }
        }
        // Bits without a row are kept visible as one hexadecimal rest. The longest form has 31
        // characters with the leading semicolon, so the buffer of 64 has room to spare.
        if (remaining != 0) {
            wchar_t rest[64];
            std::swprintf(rest, std::size(rest), text.empty() ? L"%ls[0x%08x]" : L";%ls[0x%08x]", L"Undefined category",
                          remaining);
            text += rest;
        }
        return &table->cache.emplace(mask, MakeName(text)).first->second;
    }

    static Name MakeName(const std::wstring& text) { return {text, ToUtf8(text.c_str())}; }

    std::shared_mutex mutex_;
    Table infrastructure_;
    Table general_;
};

CategoryNameTables g_tables;   // built when the library instance loads

} // namespace

const wchar_t* GetCategoryName(std::uint32_t categorySetId, std::uint32_t category)
{
    const Name* name = g_tables.Get(categorySetId, category);
    return name ? name->wide.c_str() : nullptr;
}

const char* GetCategoryNameUtf8(std::uint32_t categorySetId, std::uint32_t category)
{
    const Name* name = g_tables.Get(categorySetId, category);
    return name ? name->utf8.c_str() : nullptr;
}

} // namespace Qyr::Logging::FileLogWriter

/*
 * Checks the id list of SharedSettings and the plain properties of ExportSettingsService. A table
 * of cases runs each sequence of list changes on a fresh object, then compares its leading slots
 * and GetId(); zero marks a free slot. A second test fills the list to Capacity and makes sure
 * that one more id throws without altering anything.
 */
#include "ExportSettingsService.h"
#include "SharedSettings.h"
#include "ShellIdentifiers.h"

#include <gtest/gtest.h>

#include <functional>
#include <stdexcept>
#include <vector>

namespace SharedSettingsTests {

using Qyr::Oskel::ShellLib::SharedSettings;

// Copies the leading slots so that they compare directly with a case's vector. The range is not
// checked, so count must not exceed the length of ids.
std::vector<std::uint64_t> Front(const SharedSettings& settings, std::size_t count)
{
    return {settings.ids.begin(), settings.ids.begin() + static_cast<std::ptrdiff_t>(count)};
}

struct Case {
    const char* what;
    std::function<void(SharedSettings&)> steps;
    // Its length decides how many slots are compared: {8, 0, 0} also proves that the slots freed
    // by a removal are zero again.
    std::vector<std::uint64_t> front;   // the first slots afterwards
    std::uint64_t first;                // GetId()
};

TEST(SharedSettings, KeepsIdsAtTheFront)
{
    const std::vector<Case> cases = {
        {"empty", [](SharedSettings&) {}, {0, 0}, 0},
        {"add three, remove the middle one",
         [](SharedSettings& s) { s.AddId(5); s.AddId(7); s.AddId(9); s.RemoveId(7); }, {5, 9, 0}, 5},
        {"remove every copy", [](SharedSettings& s) { s.AddId(4); s.AddId(8); s.AddId(4); s.RemoveId(4); }, {8, 0, 0}, 8},
        {"replace by zero opens a gap", [](SharedSettings& s) { s.AddId(5); s.AddId(9); s.ReplaceId(5, 0); }, {0, 9, 0}, 0},
        {"add after a gap fills the gap", [](SharedSettings& s) { s.AddId(5); s.AddId(9); s.ReplaceId(5, 0); s.AddId(3); },
         {3, 9, 0}, 3},
        {"replace zero fills every free slot", [](SharedSettings& s) { s.AddId(2); s.ReplaceId(0, 6); }, {2, 6, 6}, 2},
        {"remove of an absent id changes nothing", [](SharedSettings& s) { s.AddId(1); s.AddId(2); s.RemoveId(3); },
         {1, 2, 0}, 1},
    };
    for (const Case& c : cases)
    {
        SharedSettings settings;
        c.steps(settings);
        EXPECT_EQ(Front(settings, c.front.size()), c.front) << c.what;
        EXPECT_EQ(settings.GetId(), c.first) << c.what;
    }
    // The table looks at two or three slots per case; this shows that replacing zero reaches the
    // very last slot too.
    SharedSettings filled;
    filled.AddId(2);
    filled.ReplaceId(0, 6);
    EXPECT_EQ(filled.ids.back(), 6u);
}

TEST(SharedSettings, AddingToAFullListThrowsAndKeepsTheList)
{
    SharedSettings settings;
    settings.header = 42;
    // Ids start at 1 because 0 means free. Slot i then holds i + 1, so the last slot holds
    // Capacity.
    for (std::uint64_t id = 1; id <= SharedSettings::Capacity; ++id)
        settings.AddId(id);
    const SharedSettings before = settings;
    EXPECT_THROW(settings.AddId(101), std::out_of_range);
    EXPECT_EQ(settings.ids, before.ids);
    EXPECT_EQ(settings.header, 42u);
    EXPECT_EQ(settings.ids.back(), SharedSettings::Capacity);
}

TEST(ExportSettingsService, KeepsTextAndValue)
{
    Qyr::Oskel::ShellLib::ExportSettingsService service(nullptr);
    Qyr::Oskel::ShellLib::IExportSettingsService& settings = service;
    EXPECT_EQ(settings.GetServiceId(), "Qyr.Lumivo.ShellLib.ExportSettingsService");
    EXPECT_TRUE(settings.GetText().isEmpty());
    EXPECT_EQ(settings.GetValue(), 0);
    settings.SetText("report");
    settings.SetValue(-3);
    EXPECT_EQ(settings.GetText(), "report");
    EXPECT_EQ(settings.GetValue(), -3);
}

} // namespace SharedSettingsTests

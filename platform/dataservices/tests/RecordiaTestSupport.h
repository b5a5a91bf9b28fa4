#pragma once
// A private registry, an installed stand-in and a store in a scratch folder that is the current
// folder for the test; the process state is reset around each test.

#include "Recordia/Recordia.h"
#include "Recordia/RecordiaTest.h"

#include <gtest/gtest.h>
#include <win32testing.h>

#include <filesystem>
#include <string>

#include <unistd.h>

namespace RecordiaTests {

namespace RT = Qyr::Recordia::Testing;
namespace Types = Qyr::Recordia::Types;
namespace Methods = Qyr::Recordia::Methods;

class StoreTest : public testing::Test {
protected:
    StoreTest()
    {
        RT::ResetProcessState();
        previous_ = std::filesystem::current_path();
        std::filesystem::current_path(folder_.Path());
        RT::Install(folder_.Path().string());
        RT::WriteQwilConfig(folder_.Path().string());
        RT::WriteActivityFile((folder_.Path() / "activities.xml").string(), {{"TuneZeroLossPeakTask", "1.0"}, {"AutoFunction", "2.1"}});
    }
    ~StoreTest() override
    {
        std::filesystem::current_path(previous_);
        RT::ResetProcessState();
    }

    std::string StoreFile() const { return (folder_.Path() / "recordia.sqlite").string(); }
    std::string Path(const std::string& name) const { return (folder_.Path() / name).string(); }

    Win32Testing::ScopedRegistryRoot registry_;
    Win32Testing::ScratchFolder folder_;
    std::filesystem::path previous_;
};

} // namespace RecordiaTests

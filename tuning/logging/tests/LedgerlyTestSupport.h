#pragma once
// Scratch folders, a private registry, a recording writer, and a facade reset around each test.

#include "Qyr/Prismo/Infra/Logging/Logger.h"
#include "Qyr/Prismo/Unmanaged/LogConfigurator.h"

#include <gtest/gtest.h>
#include <win32testing.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include <unistd.h>

namespace LedgerlyTests {

using namespace Qyr::Prismo::Infra::Logging;

struct Record {
    std::string writer;
    Severity severity;
    Category category;
    std::wstring source;
    std::wstring message;
    bool operator==(const Record&) const = default;
};

// Keeps every record it gets, tagged with its name, in a list shared by several writers.
class RecordingWriter : public ILogWriter {
public:
    RecordingWriter(std::string name, std::vector<Record>& records) : name_(std::move(name)), records_(records) {}
    void Write(Severity severity, Category category, const wchar_t* source, const wchar_t* message) override
    {
        records_.push_back({name_, severity, category, source ? source : L"", message ? message : L""});
    }
    const std::string& Name() const { return name_; }

private:
    std::string name_;
    std::vector<Record>& records_;
};

class FacadeTest : public testing::Test {
protected:
    // The registry root and the scratch folder are members, so they are set up before the
    // configuration is reset and restored after it is reset again.
    FacadeTest() { Qyr::Prismo::Unmanaged::LogConfigurator::ResetConfiguration(); }
    ~FacadeTest() override { Qyr::Prismo::Unmanaged::LogConfigurator::ResetConfiguration(); }

    std::string Path(const std::string& name) const { return folder_ / name; }
    std::wstring WidePath(const std::string& name) const
    {
        std::string p = Path(name);
        return std::wstring(p.begin(), p.end());
    }

    static std::vector<std::string> Lines(const std::string& path)
    {
        std::ifstream in(path, std::ios::binary);
        std::vector<std::string> lines;
        std::string line;
        while (std::getline(in, line)) {
            if (!line.empty() && line.back() == '\r')
                line.pop_back();
            lines.push_back(line);
        }
        return lines;
    }

    std::vector<Record> records_;

private:
    Win32Testing::ScopedRegistryRoot registry_;
    Win32Testing::ScratchFolder folder_;
};

} // namespace LedgerlyTests

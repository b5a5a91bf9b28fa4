/*
 * Replaces two pieces of process-wide state for the length of a test, the QYR_DRIVE_ROOT variable
 * and the log writer, and puts the earlier values back when the fixture is destroyed. In between,
 * drive paths lead into the scratch folder, where the helpers read, write and list raw files, and
 * log lines gather in a locked list that tests query by severity. Two such fixtures alive at once
 * in one process would disturb each other.
 */
#pragma once
// What the alignment tests share: a drive root in a scratch folder, the instrument test double
// installed as the access factory, and a log writer that records every line.

#include <GantryTesting/TestInstrument.h>
#include <Qyr/Prismo/Infra/Logging/Logger.h>
#include <win32testing.h>
#include <win32text.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace AlignmentTestSupport {

namespace Logging = Qyr::Prismo::Infra::Logging;

struct LogLine {
    Logging::Severity severity;
    std::wstring source;
    std::string text;
};

class RecordingLog : public Logging::ILogWriter {
public:
    void Write(Logging::Severity severity, Logging::Category, const wchar_t* source, const wchar_t* message) override
    {
        // Guards against log calls from several threads. A null source or message is stored as
        // empty text.
        std::lock_guard lock(mutex_);
        lines_.push_back({severity, source ? source : L"", Win32Text::ToUtf8(message ? message : L"")});
    }
    // Returns a copy, so callers search it without holding the lock.
    std::vector<LogLine> Lines() const
    {
        std::lock_guard lock(mutex_);
        return lines_;
    }
    // The texts in order, of one severity.
    std::vector<std::string> Texts(Logging::Severity severity = Logging::Info) const
    {
        std::vector<std::string> texts;
        for (const auto& line : Lines())
            if (line.severity == severity)
                texts.push_back(line.text);
        return texts;
    }
    // Compares whole lines, not parts of them, and finds an error only when that severity is
    // passed.
    bool Has(const std::string& text, Logging::Severity severity = Logging::Info) const
    {
        const auto texts = Texts(severity);
        return std::find(texts.begin(), texts.end(), text) != texts.end();
    }

private:
    mutable std::mutex mutex_;
    std::vector<LogLine> lines_;
};

class AlignmentTest : public testing::Test {
protected:
    AlignmentTest()
    {
        const char* previous = std::getenv("QYR_DRIVE_ROOT");
        // Kept apart from the value, so that a variable that was unset is not restored as an empty
        // one.
        hadDriveRoot_ = previous != nullptr;
        if (previous)
            previousDriveRoot_ = previous;
        setenv("QYR_DRIVE_ROOT", scratch_.Path().c_str(), 1);
        previousWriter_ = Logging::GetLogWriter();
        Logging::SetLogWriter(log_);
    }
    ~AlignmentTest() override
    {
        // Runs before the members are destroyed, so the scratch folder and the recording log
        // outlive their use here.
        Logging::SetLogWriter(previousWriter_);
        if (hadDriveRoot_)
            setenv("QYR_DRIVE_ROOT", previousDriveRoot_.c_str(), 1);
        else
            unsetenv("QYR_DRIVE_ROOT");
    }

    Qyr::Prismo::Testing::TestInstrument& Instrument() { return factory_->Instrument(); }

    // The real folder of "C:\<family>\Alg\", made unless told otherwise.
    std::filesystem::path Folder(const std::string& family = "Pyrrin", bool make = true)
    {
        // Drive C: corresponds to the lower-case directory "c" below the drive root.
        const auto folder = scratch_.Path() / "c" / family / "Alg";
        if (make)
            std::filesystem::create_directories(folder);
        return folder;
    }

    static std::string ReadBytes(const std::filesystem::path& file)
    {
        // Binary mode keeps CRLF visible. A file that cannot be opened gives an empty string, not
        // an error.
        std::ifstream in(file, std::ios::binary);
        return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    }
    static void WriteBytes(const std::filesystem::path& file, const std::string& bytes)
    {
        std::ofstream out(file, std::ios::binary | std::ios::trunc);
        out << bytes;
    }
    static std::vector<std::string> Entries(const std::filesystem::path& folder)
    {
        std::vector<std::string> names;
        for (const auto& entry : std::filesystem::directory_iterator(folder))
            names.push_back(entry.path().filename().string());
        // Directory iteration has no specified order, so sorting makes the lists comparable.
        std::sort(names.begin(), names.end());
        return names;
    }

    Win32Testing::ScratchFolder scratch_;
    Qyr::Prismo::Testing::ScopedTestFactory factory_;
    std::shared_ptr<RecordingLog> log_ = std::make_shared<RecordingLog>();

private:
    bool hadDriveRoot_ = false;
    std::string previousDriveRoot_;
    std::shared_ptr<Logging::ILogWriter> previousWriter_;
};

} // namespace AlignmentTestSupport

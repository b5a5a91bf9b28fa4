/*
 * Builds error texts and carries checked output files from a stream beside the target name to the
 * finished file. A checked file streams to the path its save object supplies; the save object is
 * its own or belongs to a set. Closing must succeed before the save object commits. One flag
 * records that the file's fate is settled; while it is unset, the destructor decides whether the
 * partial file is kept or discarded.
 */
#include "FileSupport.h"

#include "win32save.h"

#include <cerrno>
#include <charconv>
#include <filesystem>
#include <ios>
#include <stdexcept>
#include <system_error>

namespace Qyr::Imaging::Spectrum {

std::string FormatG(double value)
{
    char text[64];
    // Six significant digits fit easily in 64 characters, so result.ec is not checked; 1234567.0
    // becomes "1.23457e+06". to_chars writes no terminator, hence the string built from the range.
    const auto result = std::to_chars(text, text + sizeof text, value, std::chars_format::general, 6);
    return std::string(text, result.ptr);
}

std::string ErrorReason(int error)
{
    return Win32Save::Reason(error);
}

std::string ErrorReason(int error, const std::string& file)
{
    const std::string why = Win32Save::ExplainWriteError(file, error != 0 ? error : EIO);
    return Win32Save::Reason(error) + (why.empty() ? std::string() : ": " + why);
}

void ThrowWriteFailure(const std::string& text, int error, const std::string& file)
{
    if (error == 0)
        error = EIO;
    const std::string why = file.empty() ? std::string() : Win32Save::ExplainWriteError(file, error);
    throw std::ios_base::failure(text + (why.empty() ? std::string() : " (" + why + ")"), std::error_code(error, std::generic_category()));
}

// Members initialise in declaration order: m_ownSave reads m_fileName, because the parameter has
// already been moved from, and m_save then points into m_ownSave.
CheckedOutputFile::CheckedOutputFile(std::string fileName, std::string kind, const std::string& openFailure, Unkept unkept)
    : m_fileName(std::move(fileName)), m_kind(std::move(kind)), m_unkept(unkept),
      m_ownSave(std::make_unique<Win32Save::SafeSave>(m_fileName)), m_save(m_ownSave.get())
{
    Open(openFailure);
}

CheckedOutputFile::CheckedOutputFile(Win32Save::SaveSet& set, std::string fileName, std::string kind,
                                     const std::string& openFailure, Unkept unkept)
    : m_fileName(std::move(fileName)), m_kind(std::move(kind)), m_unkept(unkept), m_save(&set.Add(m_fileName))
{
    Open(openFailure);
}

void CheckedOutputFile::Open(const std::string& openFailure)
{
    // A throw here leaves the constructor, so the destructor body does not run.
    if (const int error = m_save->Error())
        throw std::runtime_error(openFailure + " '" + m_fileName + "': " + m_save->Why(error));
    // Cleared so that a failure is not reported with a stale number from an earlier call.
    errno = 0;
    m_out.open(std::filesystem::path(m_save->Path()), std::ios::binary | std::ios::trunc);
    if (!m_out.is_open())
        throw std::runtime_error(openFailure + " '" + m_fileName + "': " + ErrorReason(errno));
}

CheckedOutputFile::~CheckedOutputFile()
{
    if (m_done)
        return;
    // Starts true because a stream already closed by Close() has passed its checks.
    bool written = true;
    if (m_out.is_open()) {
        m_out.flush();
        written = static_cast<bool>(m_out);
        m_out.close();
        written = written && static_cast<bool>(m_out);
    }
    // The lines written before another failure take only a free name; an earlier file stays.
    if (written && m_unkept == Unkept::KeepUnfinished && !m_save->ReplacesAFile())
        m_save->CommitIfNew();
    m_save->Discard();
}

void CheckedOutputFile::Write(const void* data, std::size_t n)
{
    errno = 0;
    m_out.write(static_cast<const char*>(data), static_cast<std::streamsize>(n));
    if (!m_out)
        Fail("write", errno);
}

void CheckedOutputFile::Close()
{
    if (!m_out.is_open())
        return;
    errno = 0;
    m_out.flush();
    if (!m_out)
        Fail("write", errno);
    m_out.close();
    if (!m_out)
        Fail("close", errno);
}

void CheckedOutputFile::Commit()
{
    if (m_done)
        return;
    Close();
    if (const int error = m_save->Commit())
        Fail(m_save->FailedStep(), error);
    m_done = true;
}

void CheckedOutputFile::Commit(Win32Save::SaveSet& set, const std::vector<CheckedOutputFile*>& files)
{
    // Every file is closed before the set commits, so a failed close throws before any takes its
    // name.
    for (CheckedOutputFile* file : files)
        file->Close();
    const int error = set.Commit();
    // Set before the error is examined, so the destructors leave the files alone even when this
    // throws.
    for (CheckedOutputFile* file : files)
        file->m_done = true;
    if (error == 0)
        return;
    const std::string& failed = set[set.FailedFile()].Target();
    const std::string& why = set[set.FailedFile()].Explanation();
    const std::string explained = why.empty() ? std::string() : " (" + why + ")";
    // Finds the object for the failed target to name its kind; without a match, the message goes
    // out without one.
    for (CheckedOutputFile* file : files)
        if (file->m_fileName == failed)
            ThrowWriteFailure(file->m_kind + ": could not " + set[set.FailedFile()].FailedStep() + " '" + failed + "'" + explained, error);
    ThrowWriteFailure("could not " + std::string(set[set.FailedFile()].FailedStep()) + " '" + failed + "'" + explained, error);
}

void CheckedOutputFile::Fail(const char* step, int error)
{
    m_done = true;   // what is left of the file goes here
    m_out.close();
    m_save->Discard();
    const std::string& why = m_save->Explanation();
    // The file name is passed only when no explanation exists, so the cause is not appended twice.
    ThrowWriteFailure(m_kind + ": could not " + step + " '" + m_fileName + "'" + (why.empty() ? "" : " (" + why + ")"), error,
                      why.empty() ? m_fileName : std::string());
}

void FinishAcquisitionFile(Win32Save::SafeSave& save, bool failed, bool unusable, const std::string& what) noexcept
{
    const std::string& file = save.Target();
    if (!failed) {
        if (const int error = save.Commit())
            ReportFinishFailure(file, what + ": could not " + save.FailedStep() + ": " + save.Why(error));
        return;
    }
    // Tested before unusable, so losing to an earlier file is reported either way; with the name
    // free, an unusable file is dropped silently.
    if (save.ReplacesAFile()) {
        save.Discard();
        ReportFinishFailure(file, what + ": the acquisition is incomplete; the earlier file under the name is kept");
        return;
    }
    if (unusable) {
        save.Discard();
        return;
    }
    if (const int error = save.CommitIfNew())
        ReportFinishFailure(file, what + ": could not " + save.FailedStep() + ": " + save.Why(error));
}

} // namespace Qyr::Imaging::Spectrum

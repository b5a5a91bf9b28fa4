// The save-alignment task: the alignment file and the ways of saving it.
#include "Qyr/Prismo/Tasks/Basic/SaveAlignmentTask.h"

#include "Qyr/Prismo/Tasks/Basic/AlignmentsRepository.h"
#include "Qyr/Prismo/Tasks/LogCategories.h"
#include "basic/ScopedLog.h"

#include <Kelvo/EnergyFilterInterfaces.h>
#include <Kelvo/Interfaces.h>
#include <Kelvo/Optics.h>
#include <Kelvo/OpticsInterfaces.h>
#include <Qyr/Prismo/Infra/KelvoAccess/Factory.h>
#include <Qyr/Tem/Kelvo/IInstrumentControl.h>
#include <winbase.h>

#include <cstdio>
#include <cwctype>
#include <stdexcept>

namespace Qyr::Prismo::Tasks::Basic {

namespace SaveAlignmentAccess {
namespace {

namespace Kelvo = Qyr::Tem::Kelvo;
using Qyr::Prismo::Tasks::Unmanaged::TaskFailedException;

// Gathers the instrument's alignments and stores them under the name given to the task. OnExecute
// checks the name, holds one instrument client and picks a route: SaveAlignment builds the whole
// file text in memory and passes it to the repository, while SaveAlignmentDeprecated lets the
// optics write the file. The Append methods extend one string, so the order of their calls is the
// order of the sections in the file. The accessors fetch the instrument afresh on each call and
// count on the client that OnExecute holds. Both routes end by having the repository persist the
// file under the same name.
const std::string SavePrefix = std::string(AnonymousNamespacePrefix) + "::";
const std::string SaveTaskName = "Qyr::Prismo::Tasks::Basic::SaveAlignmentTask::";

// The instrument root through the access factory; the factory and client holders are released
// before the pointer is returned (the task body keeps its own client for the run).
Kelvo::IInstrument& InstrumentFromFactory()
{
    auto factory = Qyr::Prismo::Infra::KelvoAccess::GetFactory();
    auto control = factory->GetInstrumentControl();
    factory.reset();
    return *control->GetInstrument();
}

Kelvo::IInstrument& GetInstrument()
{
    ScopedLog log(Categories::SaveAlignmentTask, SavePrefix + "GetInstrument");
    return InstrumentFromFactory();
}

Kelvo::IEnergyFilter& GetEnergyFilter()
{
    ScopedLog log(Categories::SaveAlignmentTask, SavePrefix + "GetEnergyFilter");
    return InstrumentFromFactory().GetEnergyFilter();
}

// Makes no check of its own; AppendEnergyFilterContent calls it after confirming that the filter
// is present, available and of type Qyr.
Kelvo::IQyrEnergyFilterService& GetQyrEnergyFilterService()
{
    ScopedLog log(Categories::SaveAlignmentTask, SavePrefix + "GetQyrEnergyFilterService");
    return InstrumentFromFactory().GetEnergyFilter().GetEnergyFilterService().GetQyrEnergyFilterService();
}

Kelvo::IOptics& GetOptics()
{
    ScopedLog log(Categories::SaveAlignmentTask, SavePrefix + "GetOptics");
    return InstrumentFromFactory().GetColumn().GetOptics();
}

Kelvo::ISource& GetSource()
{
    ScopedLog log(Categories::SaveAlignmentTask, SavePrefix + "GetSource");
    return InstrumentFromFactory().GetColumn().GetSource();
}

Kelvo::IConfiguration& GetConfiguration()
{
    ScopedLog log(Categories::SaveAlignmentTask, SavePrefix + "GetConfiguration");
    return InstrumentFromFactory().GetConfiguration();
}

bool isMonoChromatorAvailable()
{
    ScopedLog log(Categories::SaveAlignmentTask, SavePrefix + "isMonoChromatorAvailable");
    return GetInstrument().GetConfiguration().IsMonochromatorAvailable();
}

// A narrow text of the instrument as wide text, one byte to the character of the same number.
std::wstring Widen(const std::string& text)
{
    std::wstring wide;
    wide.reserve(text.size());
    // Going through unsigned char keeps bytes above 0x7F positive: 0xE9 becomes U+00E9 even where
    // char is signed, instead of a sign-extended value.
    for (char c : text)
        wide.push_back(static_cast<wchar_t>(static_cast<unsigned char>(c)));
    return wide;
}

// Optics content must fit one byte per character: the file cannot hold more, and nothing is
// altered silently.
void CheckStorable(const std::wstring& content, const std::wstring& alignmentName)
{
    for (std::size_t i = 0; i < content.size(); ++i) {
        // Where wchar_t is signed, a negative value turns into a large one here and is refused
        // instead of passing the comparison below.
        const auto c = static_cast<std::uint32_t>(content[i]);
        if (c > 0xFF) {
            // Room for "U+", up to eight hex digits and the terminator; at least four digits are
            // printed, so 0x20AC reads U+20AC. The reported position counts from 0.
            char code[16];
            std::snprintf(code, sizeof code, "U+%04X", c);
            throw TaskFailedException("Alignment " + NarrowText(alignmentName) + " cannot be saved: the optics content holds the character " +
                                      code + " at position " + std::to_string(i) +
                                      ", which an alignment file cannot store (one byte per character)");
        }
    }
}

} // namespace
} // namespace SaveAlignmentAccess

// The name passed here is the task's, not the alignment's: until SetAlignmentName supplies a
// non-empty one, OnExecute fails.
SaveAlignmentTask::SaveAlignmentTask(std::shared_ptr<IAlignmentsRepository> repository, const std::wstring& name)
    : Task(name), m_repository(std::move(repository))
{
}

SaveAlignmentTask::~SaveAlignmentTask() = default;

// Takes the name without judging it; OnExecute does that at the start of a run.
void SaveAlignmentTask::SetAlignmentName(const std::wstring& name)
{
    if (&name != &m_alignmentName)
        m_alignmentName = name;
}

// An abort leaves with its own type, while a refused name or another standard exception from
// either route leaves as TaskFailedException after an error line.
void SaveAlignmentTask::OnExecute()
{
    using namespace SaveAlignmentAccess;
    ScopedLog log(Categories::SaveAlignmentTask, SaveTaskName + "OnExecute");
    log.WriteInfo("Starting execution of save alignment");
    SetProgress(0);
    CheckPoint();
    if (m_alignmentName.empty()) {
        log.WriteError("Alignment file name is not provided");
        throw TaskFailedException("Alignment file name is not provided");
    }
    if (!IsValidAlignmentName(m_alignmentName)) {
        // The name is already known to be bad; CheckAlignmentName is called for the text of its
        // exception, which gives the log line and the failure message their reason. This happens
        // outside the try below, so the failure is logged once.
        try {
            CheckAlignmentName(m_alignmentName);
        } catch (const std::exception& refused) {
            log.WriteError(refused.what());
            throw TaskFailedException(refused.what());
        }
    }
    try {
        // One client for the whole run keeps the objects the accessors hand out alive.
        const auto client = Qyr::Prismo::Infra::KelvoAccess::GetFactory()->GetInstrumentControl();
        // The text route needs readable optics content and, with a monochromator fitted, the
        // source service too. Optics yes, monochromator yes, source service no gives the
        // deprecated route; otherwise AppendSourceContent would return quietly and the file would
        // lack its source section.
        bool wholeContent = GetOptics().GetAlignments().IsGetSetContentSupported();
        if (wholeContent && GetConfiguration().IsMonochromatorAvailable())
            wholeContent = GetSource().IsSourceServiceSupported();
        if (wholeContent)
            SaveAlignment();
        else
            SaveAlignmentDeprecated();
    } catch (const Qyr::Prismo::Tasks::Unmanaged::TaskAbortedException&) {
        // Stands ahead of the general handler, so an abort is neither logged as an error nor
        // turned into a failure.
        throw;
    } catch (const TaskFailedException& failure) {
        log.WriteError(failure.what());
        throw;
    } catch (const std::exception& error) {
        log.WriteError(error.what());
        throw TaskFailedException(error.what());
    }
    SetProgress(100);
    log.WriteInfo("Finished execution of save alignment");
}

// The text is completed before the repository is touched, so a failure or abort while a section is
// gathered writes nothing.
void SaveAlignmentTask::SaveAlignment()
{
    using namespace SaveAlignmentAccess;
    ScopedLog log(Categories::SaveAlignmentTask, SaveTaskName + "SaveAlignment");
    log.WriteInfo("Start save alignment");
    CheckPoint();
    std::wstring text;
    AppendHeaderContent(text);
    AppendEnergyFilterContent(text);
    SetProgress(10);
    AppendOpticsContent(text);
    SetProgress(20);
    AppendSourceContent(text);
    SetProgress(50);
    // The last CheckPoint of this method stands before the write, so it does not stop between
    // writing the content and persisting it.
    CheckPoint();
    m_repository->WriteContent(m_alignmentName, text);
    SetProgress(80);
    m_repository->PersistAlignmentFileWithName(m_alignmentName);
    log.WriteInfo("Finished save alignment");
}

void SaveAlignmentTask::AppendHeaderContent(std::wstring& text)
{
    using namespace SaveAlignmentAccess;
    ScopedLog log(Categories::SaveAlignmentTask, SaveTaskName + "AppendHeaderContent");
    log.WriteInfo("Start appending header content");
    CheckPoint();
    const std::string build = GetConfiguration().GetBuildNumber();
    const std::string version = GetConfiguration().GetProductVersion();
    const std::string product = GetConfiguration().GetProductName();
    wchar_t user[256];
    // Counted in characters with the terminator included. A name that does not fit makes the call
    // fail, and with it the save.
    DWORD size = 256;
    if (!GetUserNameW(user, &size))
        throw std::runtime_error("Could not acquire current logged in user name");
    std::wstring owner(user);
    // Converts character by character, so the length stays the same: operator becomes OPERATOR.
    for (wchar_t& c : owner)
        c = static_cast<wchar_t>(std::towupper(static_cast<wint_t>(c)));
    text += L"; TEM_PLATFORM Alignments file";
    text += L"\n;   version: " + Widen(version);
    text += L"\n;   build:   " + Widen(build);
    text += L"\n;   product: " + Widen(product);
    text += L"\n;   owner:   " + owner;
    // The empty line closes the header; the next section starts right after it.
    text += L"\n\n";
    log.WriteInfo("Finished setting header content");
}

void SaveAlignmentTask::AppendEnergyFilterContent(std::wstring& text)
{
    using namespace SaveAlignmentAccess;
    ScopedLog log(Categories::SaveAlignmentTask, SaveTaskName + "AppendEnergyFilterContent");
    // Tested from left to right, so the filter is not asked for unless the instrument reports one.
    // A missing, unavailable or different filter is no error: the section is left out, markers
    // included.
    if (!GetInstrument().HasEnergyFilter() || !GetEnergyFilter().IsAvailable() ||
        GetEnergyFilter().GetEnergyFilterService().GetEnergyFilterType() != Qyr::Tem::Kelvo::EnergyFilterType::Qyr)
        return;
    log.WriteInfo("Start setting Energy Filter Alignment Content");
    CheckPoint();
    const std::string content = GetQyrEnergyFilterService().GetAlignment().GetContent();
    text += L"===== Start Energy Filter alignment file =====";
    text += L"\n";
    text += Widen(content);
    // Added whether or not the content ends in a line break, so the end marker starts on a line of
    // its own.
    text += L"\n";
    text += L"===== End Energy Filter alignment file =====";
    text += L"\n";
    log.WriteInfo("Finished setting Energy Filter Alignment Content");
}

void SaveAlignmentTask::AppendOpticsContent(std::wstring& text)
{
    using namespace SaveAlignmentAccess;
    ScopedLog log(Categories::SaveAlignmentTask, SaveTaskName + "AppendOpticsContent");
    if (!GetOptics().GetAlignments().IsGetSetContentSupported())
        return;
    CheckPoint();
    log.WriteInfo("Start setting optics content");
    const std::wstring content = GetOptics().GetAlignments().GetContent();
    // Checked before appending, so a refused character leaves the text as it was. The contents
    // that pass through Widen cannot exceed 0xFF, but this one arrives as wide text and can.
    CheckStorable(content, m_alignmentName);
    text += content;
    log.WriteInfo("Finished setting optics content");
}

void SaveAlignmentTask::AppendSourceContent(std::wstring& text)
{
    using namespace SaveAlignmentAccess;
    ScopedLog log(Categories::SaveAlignmentTask, SaveTaskName + "AppendSourceContent");
    // The monochromator is asked about first, and the source service is not fetched unless the
    // source supports it. If one answer is no, the section is skipped without an error.
    if (!isMonoChromatorAvailable() || !GetSource().IsSourceServiceSupported() ||
        !GetSource().GetSourceService().IsAlignmentSupported())
        return;
    CheckPoint();
    log.WriteInfo("Start setting source content");
    // No marker or separator is written: the source text begins directly after the last optics
    // character.
    text += Widen(GetSource().GetSourceService().GetAlignment().GetContent());
    log.WriteInfo("Finished setting source content");
}

// The header, energy filter and source sections are not assembled on this route, and progress
// stays at 0 until OnExecute sets 100.
void SaveAlignmentTask::SaveAlignmentDeprecated()
{
    using namespace SaveAlignmentAccess;
    ScopedLog log(Categories::SaveAlignmentTask, SaveTaskName + "SaveAlignmentDeprecated");
    CheckPoint();
    log.WriteInfo("Start setting optics content via deprecated interface");
    // Must come before the persist call, which refers to the file by this same name.
    GetOptics().GetAlignments().SaveToFile(m_alignmentName);
    m_repository->PersistAlignmentFileWithName(m_alignmentName);
    log.WriteInfo("Finished setting optics content via deprecated interface");
}

} // namespace Qyr::Prismo::Tasks::Basic

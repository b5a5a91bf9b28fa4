// The load-alignment task and its chain of loaders.
#include "Qyr/Prismo/Tasks/Basic/LoadAlignmentTask.h"

#include "Qyr/Prismo/Tasks/Basic/AlignmentsRepository.h"
#include "Qyr/Prismo/Tasks/LogCategories.h"
#include "basic/ScopedLog.h"

#include <Kelvo/EnergyFilterInterfaces.h>
#include <Kelvo/Interfaces.h>
#include <Kelvo/Optics.h>
#include <Kelvo/OpticsInterfaces.h>
#include <Qyr/Prismo/Infra/KelvoAccess/Factory.h>
#include <Qyr/Tem/Kelvo/IInstrumentControl.h>

#include <exception>
#include <functional>
#include <memory>
#include <stdexcept>

namespace Qyr::Prismo::Tasks::Basic {

namespace LoadAlignmentAccess {
namespace {

namespace Kelvo = Qyr::Tem::Kelvo;
using Qyr::Prismo::Tasks::Unmanaged::TaskAbortedException;
using Qyr::Prismo::Tasks::Unmanaged::TaskException;
using Qyr::Prismo::Tasks::Unmanaged::TaskFailedException;

const std::string LoadPrefix = std::string(AnonymousNamespacePrefix) + "::";
// EfAlignmentsLoader searches for this exact text to decide whether content has an energy filter
// part, both when loading and when rolling back.
const std::string EnergyFilterStartMarker = "===== Start Energy Filter alignment file =====";

// The returned reference outlives the local control pointer. It stays usable because OnExecute
// holds its own instrument control for the whole run, so this accessor and those built on it are
// meant to be called only while that client exists.
Kelvo::IInstrument& GetInstrument()
{
    ScopedLog log(Categories::LoadAlignmentTask, LoadPrefix + "GetInstrument");
    auto factory = Qyr::Prismo::Infra::KelvoAccess::GetFactory();
    auto control = factory->GetInstrumentControl();
    factory.reset();
    return *control->GetInstrument();
}

Kelvo::IEnergyFilter& GetEnergyFilter()
{
    ScopedLog log(Categories::LoadAlignmentTask, LoadPrefix + "GetEnergyFilter");
    return GetInstrument().GetEnergyFilter();
}

// Called only by EfAlignmentsLoader, which joins the chain after isFilterAlignmentsAvailable has
// confirmed the Qyr filter type.
Kelvo::IQyrEnergyFilterService& GetQyrEnergyFilterService()
{
    ScopedLog log(Categories::LoadAlignmentTask, LoadPrefix + "GetQyrEnergyFilterService");
    return GetEnergyFilter().GetEnergyFilterService().GetQyrEnergyFilterService();
}

Kelvo::IOptics& GetOptics()
{
    ScopedLog log(Categories::LoadAlignmentTask, LoadPrefix + "GetOptics");
    return GetInstrument().GetColumn().GetOptics();
}

Kelvo::ISource& GetSource()
{
    ScopedLog log(Categories::LoadAlignmentTask, LoadPrefix + "GetSource");
    return GetInstrument().GetColumn().GetSource();
}

bool isMonoChromatorAvailable()
{
    ScopedLog log(Categories::LoadAlignmentTask, LoadPrefix + "isMonoChromatorAvailable");
    return GetInstrument().GetConfiguration().IsMonochromatorAvailable();
}

bool isFilterAlignmentsAvailable()
{
    ScopedLog log(Categories::LoadAlignmentTask, LoadPrefix + "isFilterAlignmentsAvailable");
    // The order matters: && stops at the first false, so the filter is not asked for on an
    // instrument without one, nor its service while the filter is unavailable.
    return GetInstrument().HasEnergyFilter() && GetEnergyFilter().IsAvailable() &&
           GetEnergyFilter().GetEnergyFilterService().GetEnergyFilterType() == Kelvo::EnergyFilterType::Qyr;
}

bool isSourceAlignmentsAvailable()
{
    ScopedLog log(Categories::LoadAlignmentTask, LoadPrefix + "isSourceAlignmentsAvailable");
    // The service is fetched only after the source has reported that it supports one.
    return GetSource().IsSourceServiceSupported() && GetSource().GetSourceService().IsAlignmentSupported();
}

bool isOpticsAlignmentsAvailable()
{
    ScopedLog log(Categories::LoadAlignmentTask, LoadPrefix + "isOpticsAlignmentsAvailable");
    return GetOptics().GetAlignments().IsGetSetContentSupported();
}

// A scoped log of a loader operation: prefix + "::" + class + "::" + operation.
class LoaderLog : public ScopedLog {
public:
    LoaderLog(const char* loader, const char* operation)
        : ScopedLog(Categories::LoadAlignmentTask, LoadPrefix + loader + "::" + operation)
    {
    }
};

// Load fixes the order of the steps, and derived classes fill them in. OnExecute calls Load on the
// outermost loader only; from there each virtual call travels inwards through the decorators to
// AlignmentLoader.
class AlignmentLoaderBase {
public:
    virtual ~AlignmentLoaderBase() = default;
    virtual void StoreOldData() = 0;
    virtual void AttemptLoad() = 0;
    virtual void Rollback() = 0;
    virtual void ReportProgress(double percent) = 0;
    virtual void CheckPoint() = 0;

    // Saves the old state of the whole chain, then loads, and rolls the whole chain back if
    // loading throws one of the exceptions caught below. Those exceptions still reach the caller
    // after the rollback, so a normal return means that the loaders ran to their end.
    void Load()
    {
        LoaderLog log("AlignmentLoaderBase", "Load");
        log.WriteInfo("Storing old data");
        // Kept outside the try block: an abort or error while saving leaves without a rollback,
        // since nothing new has been loaded and the saved content may be incomplete.
        StoreOldData();
        CheckPoint();
        try {
            ReportProgress(m_startProgress);
            log.WriteInfo("Loading alignments");
            AttemptLoad();
            log.WriteInfo("Alignments loaded");
            ReportProgress(m_loadedProgress);
        } catch (const TaskAbortedException&) {
            log.WriteInfo("Alignment load was aborted. Rolling back");
            Rollback();
            log.WriteInfo("Rolling back finished");
            ReportProgress(m_loadedProgress);
            throw;
        } catch (const TaskException&) {
            log.WriteInfo("Alignment load failed. Rolling back");
            // If Rollback throws, its exception leaves Load in place of the load error, and the
            // lines after it are skipped.
            Rollback();
            log.WriteInfo("Rolling back finished");
            ReportProgress(m_loadedProgress);
            throw;
        } catch (const std::exception& error) {
            log.WriteInfo("Alignment load failed. Rolling back");
            Rollback();
            log.WriteInfo("Rolling back finished");
            ReportProgress(m_loadedProgress);
            // Other standard exceptions keep only their text and reach the caller as a task
            // failure.
            throw TaskFailedException(error.what());
        }
    }

private:
    // Percentages of the loader's own range, not of the task. AlignmentLoader maps them to the
    // task's progress.
    const double m_startProgress = 20.0;
    const double m_loadedProgress = 100.0;
};

// The innermost loader: progress within its range, and the task's check point.
class AlignmentLoader : public AlignmentLoaderBase {
public:
    AlignmentLoader(std::function<void(double)> progress, std::function<void()> checkPoint, double start, double end)
        : m_progress(std::move(progress)), m_checkPoint(std::move(checkPoint)), m_start(start), m_end(end)
    {
    }
    // The three steps do nothing here and so end the calls passed along the chain.
    void StoreOldData() override {}
    void AttemptLoad() override {}
    void Rollback() override {}
    // With the range 10 to 90, 20 percent becomes 10 + 80 * 20 / 100 = 26 and 100 percent becomes
    // 90.
    void ReportProgress(double percent) override { m_progress(m_start + (m_end - m_start) * percent / 100.0); }
    void CheckPoint() override { m_checkPoint(); }

private:
    // OnExecute passes lambdas that capture the task's this pointer, so a loader must not outlive
    // the task.
    std::function<void(double)> m_progress;
    std::function<void()> m_checkPoint;
    double m_start;
    double m_end;
};

// Owns the next loader and forwards each step to it. Derived classes override a step to add their
// own work, and must then call the next loader themselves or the rest of the chain is skipped.
class AlignmentLoaderDecorator : public AlignmentLoaderBase {
public:
    explicit AlignmentLoaderDecorator(std::unique_ptr<AlignmentLoaderBase> next) : m_next(std::move(next)) {}
    void StoreOldData() override
    {
        // Check points on both sides let an abort take effect between the loaders' steps.
        CheckPoint();
        m_next->StoreOldData();
        CheckPoint();
    }
    void AttemptLoad() override
    {
        CheckPoint();
        m_next->AttemptLoad();
        CheckPoint();
    }
    // No check point here, unlike in the other two steps, so that an abort cannot cut a rollback
    // short.
    void Rollback() override { m_next->Rollback(); }
    void ReportProgress(double percent) override { m_next->ReportProgress(percent); }
    void CheckPoint() override { m_next->CheckPoint(); }

protected:
    AlignmentLoaderBase& Next() { return *m_next; }

    // Own rollback, then the rest of the chain whatever happened; the first failure leaves after
    // both, so no loader keeps newly loaded content because one before it could not roll back.
    void RollbackThenNext(const std::function<void()>& own)
    {
        // Holds the first failure while the rest of the chain rolls back. As each loader does the
        // same, the failure of the outermost loader wins.
        std::exception_ptr first;
        try {
            own();
        } catch (...) {
            first = std::current_exception();
        }
        try {
            m_next->Rollback();
        } catch (...) {
            // A later failure is dropped if there already is one, because only one exception can
            // leave.
            if (!first)
                first = std::current_exception();
        }
        if (first)
            std::rethrow_exception(first);
    }

private:
    std::unique_ptr<AlignmentLoaderBase> m_next;
};

// Works with the alignment's name, not its content. It overrides neither StoreOldData nor
// Rollback, so both calls go straight to the next loader.
class OpticsAlignmentsLoaderFromFile : public AlignmentLoaderDecorator {
public:
    OpticsAlignmentsLoaderFromFile(std::unique_ptr<AlignmentLoaderBase> next, std::wstring name)
        : AlignmentLoaderDecorator(std::move(next)), m_name(std::move(name))
    {
    }
    void AttemptLoad() override
    {
        LoaderLog log("OpticsAlignmentsLoaderFromFile", "AttemptLoad");
        log.WriteInfo("Loading optics alignments from file");
        GetOptics().GetAlignments().LoadFromFile(m_name);
        log.WriteInfo("Optics alignments loaded from file");
        // Own content first, then the next loader. The chain therefore loads from the outside in:
        // optics, then source, then energy filter, as far as they are present.
        CheckPoint();
        Next().AttemptLoad();
        CheckPoint();
    }

private:
    std::wstring m_name;
};

// Replaces the optics content through SetContent and keeps the previous content in memory for
// Rollback. StoreOldData has to run before the other two steps, because both pass the section list
// it reads.
class OpticsAlignmentsLoaderSetContent : public AlignmentLoaderDecorator {
public:
    OpticsAlignmentsLoaderSetContent(std::unique_ptr<AlignmentLoaderBase> next, std::wstring content)
        : AlignmentLoaderDecorator(std::move(next)), m_newContent(std::move(content))
    {
    }
    void StoreOldData() override
    {
        LoaderLog log("OpticsAlignmentsLoaderSetContent", "StoreOldData");
        m_oldContent = GetOptics().GetAlignments().GetContent();
        // The sections come from the current alignments, not from the new content, and the same
        // list is used for loading and for rolling back.
        m_sections = GetOptics().GetAlignments().GetSections();
        CheckPoint();
        Next().StoreOldData();
        CheckPoint();
    }
    void AttemptLoad() override
    {
        LoaderLog log("OpticsAlignmentsLoaderSetContent", "AttemptLoad");
        log.WriteInfo("Loading optics alignments from merged alignment content");
        GetOptics().GetAlignments().SetContent(m_newContent, m_sections);
        log.WriteInfo("Optics alignments loaded from merged alignment content");
        CheckPoint();
        Next().AttemptLoad();
        CheckPoint();
    }
    void Rollback() override
    {
        LoaderLog log("OpticsAlignmentsLoaderSetContent", "Rollback");
        // The lambda may capture by reference because RollbackThenNext runs it before returning,
        // while log and this loader still exist.
        RollbackThenNext([&] {
            log.WriteInfo("Rolling back optics alignments");
            GetOptics().GetAlignments().SetContent(m_oldContent, m_sections);
            log.WriteInfo("Optics alignments rolled back");
        });
    }

private:
    std::wstring m_newContent;
    std::vector<std::wstring> m_sections;
    std::wstring m_oldContent;
};

// Takes the same three steps as the optics loader, but with narrow text and the source's alignment
// service. It receives the whole merged content, not an extracted part.
class SourceAlignmentsLoaderSetContent : public AlignmentLoaderDecorator {
public:
    SourceAlignmentsLoaderSetContent(std::unique_ptr<AlignmentLoaderBase> next, std::string content)
        : AlignmentLoaderDecorator(std::move(next)), m_newContent(std::move(content))
    {
    }
    void StoreOldData() override
    {
        LoaderLog log("SourceAlignmentsLoaderSetContent", "StoreOldData");
        m_oldContent = Alignment().GetContent();
        m_sections = Alignment().GetSections();
        CheckPoint();
        Next().StoreOldData();
        CheckPoint();
    }
    void AttemptLoad() override
    {
        LoaderLog log("SourceAlignmentsLoaderSetContent", "AttemptLoad");
        log.WriteInfo("Loading source alignments from merged alignment content");
        Alignment().SetContent(m_newContent, m_sections);
        log.WriteInfo("Source alignments loaded from merged alignment content");
        CheckPoint();
        Next().AttemptLoad();
        CheckPoint();
    }
    void Rollback() override
    {
        LoaderLog log("SourceAlignmentsLoaderSetContent", "Rollback");
        // Runs even if this loader's AttemptLoad was never reached, for instance after the optics
        // load failed; the old content is then simply set again.
        RollbackThenNext([&] {
            log.WriteInfo("Rolling back source alignments");
            Alignment().SetContent(m_oldContent, m_sections);
            log.WriteInfo("Source alignments rolled back");
        });
    }

private:
    // Looked up anew for each call, so no reference to an instrument object is kept between steps.
    static Kelvo::ISourceAlignment& Alignment() { return GetSource().GetSourceService().GetAlignment(); }

    std::string m_newContent;
    std::vector<std::string> m_sections;
    std::string m_oldContent;
};

// Unlike the other content loaders, it first checks that the text has an energy filter part, and
// it passes no section list.
class EfAlignmentsLoader : public AlignmentLoaderDecorator {
public:
    EfAlignmentsLoader(std::unique_ptr<AlignmentLoaderBase> next, std::string content)
        : AlignmentLoaderDecorator(std::move(next)), m_newContent(std::move(content))
    {
    }
    void StoreOldData() override
    {
        LoaderLog log("EfAlignmentsLoader", "StoreOldData");
        m_oldContent = GetQyrEnergyFilterService().GetAlignment().GetContent();
        CheckPoint();
        Next().StoreOldData();
        CheckPoint();
    }
    void AttemptLoad() override
    {
        LoaderLog log("EfAlignmentsLoader", "AttemptLoad");
        // Content without the marker is not an error: the filter keeps its present alignments and
        // the chain goes on with the next loader.
        if (m_newContent.find(EnergyFilterStartMarker) != std::string::npos) {
            log.WriteInfo("Loading EF alignments from merged alignment content");
            GetQyrEnergyFilterService().GetAlignment().SetContent(m_newContent);
            log.WriteInfo("EF alignments loaded from merged alignment content");
        } else {
            log.WriteInfo("No EF section found in alignment content");
        }
        CheckPoint();
        Next().AttemptLoad();
        CheckPoint();
    }
    void Rollback() override
    {
        LoaderLog log("EfAlignmentsLoader", "Rollback");
        RollbackThenNext([&] {
            // The test looks at the old content, not the new one. If the filter had no marked
            // content before, nothing is written back, and the next loader still rolls back.
            if (m_oldContent.find(EnergyFilterStartMarker) != std::string::npos) {
                log.WriteInfo("Reverting EF alignments");
                GetQyrEnergyFilterService().GetAlignment().SetContent(m_oldContent);
                log.WriteInfo("EF alignments reverted");
            } else {
                log.WriteInfo("No EF section found in alignment content");
            }
        });
    }

private:
    std::string m_newContent;
    std::string m_oldContent;
};

} // namespace
} // namespace LoadAlignmentAccess

LoadAlignmentTask::LoadAlignmentTask(std::shared_ptr<IAlignmentsRepository> repository, const std::wstring& name)
    : Task(name), m_repository(std::move(repository))
{
}

LoadAlignmentTask::~LoadAlignmentTask() = default;

void LoadAlignmentTask::SetAlignmentName(const std::wstring& name)
{
    if (&name != &m_alignmentName)
        m_alignmentName = name;
}

std::vector<std::wstring> LoadAlignmentTask::GetAvailableAlignments()
{
    return m_repository->GetAvailableAlignments();
}

std::wstring LoadAlignmentTask::GetLastAlignmentName()
{
    return m_repository->GetLastAlignmentName();
}

// Reads the named alignment, builds a chain of loaders to suit the instrument, runs it and then
// persists the name. Progress goes to 10 after reading, from 26 to 90 while the chain loads, and
// to 100 at the end.
void LoadAlignmentTask::OnExecute()
{
    using namespace LoadAlignmentAccess;
    ScopedLog log(Categories::LoadAlignmentTask, "Qyr::Prismo::Tasks::Basic::LoadAlignmentTask::OnExecute");
    try {
        // An empty name is left to the repository ("Alignment  does not exist"); a name that
        // could reach outside the alignment folder is refused before anything is read.
        if (!m_alignmentName.empty())
            CheckAlignmentName(m_alignmentName);
        // One client for the whole run keeps the objects the accessors hand out alive.
        const auto client = Qyr::Prismo::Infra::KelvoAccess::GetFactory()->GetInstrumentControl();

        log.WriteInfo("Reading Alignment Content");
        const std::wstring content = m_repository->ReadContent(m_alignmentName);
        // The source and energy filter loaders take narrow text, while the optics loader takes the
        // wide original.
        const std::string narrow = NarrowText(content);
        SetProgress(10);
        CheckPoint();

        // The chain is built from the inside out: each later loader wraps the earlier ones, so the
        // one added last runs first.
        std::unique_ptr<AlignmentLoaderBase> chain = std::make_unique<AlignmentLoader>(
            [this](double progress) { SetProgress(progress); }, [this] { CheckPoint(); }, 10.0, 90.0);
        if (isFilterAlignmentsAvailable()) {
            log.WriteInfo("Energy Filter Alignment Available");
            chain = std::make_unique<EfAlignmentsLoader>(std::move(chain), narrow);
        }
        // Both conditions are needed; without a monochromator the source alignments are left alone
        // even if the source supports them.
        if (isSourceAlignmentsAvailable() && isMonoChromatorAvailable()) {
            log.WriteInfo("Source Alignment: GetSetContent Supported");
            chain = std::make_unique<SourceAlignmentsLoaderSetContent>(std::move(chain), narrow);
        }
        // Provided that optics content is supported, SetContent is used in three cases: source
        // alignments with or without a monochromator, and neither of the two. A monochromator
        // without source alignments leads to loading by file, as does missing optics support. One
        // optics loader is therefore always present and outermost.
        if (isOpticsAlignmentsAvailable() && (isSourceAlignmentsAvailable() || !isMonoChromatorAvailable())) {
            log.WriteInfo("Optics Alignment: GetSetContent Supported");
            chain = std::make_unique<OpticsAlignmentsLoaderSetContent>(std::move(chain), content);
        } else {
            log.WriteInfo("Optics Alignment: GetSetContent not Supported");
            chain = std::make_unique<OpticsAlignmentsLoaderFromFile>(std::move(chain), m_alignmentName);
        }
        // The last chance to abort before the chain starts to read and replace the instrument's
        // alignments.
        CheckPoint();
        chain->Load();
        // Reached only if Load returned normally, so a failed or aborted load does not persist its
        // name.
        m_repository->PersistAlignmentFileWithName(m_alignmentName);
        SetProgress(100);
    } catch (const TaskAbortedException&) {
        // An abort passes on without an error entry, as it is not a failure.
        throw;
    } catch (const TaskFailedException& failure) {
        // Already the right type, so it is logged and rethrown as it is, unlike the other errors
        // below, which are wrapped first.
        log.WriteError(failure.what());
        throw;
    } catch (const std::exception& error) {
        log.WriteError(error.what());
        throw TaskFailedException(error.what());
    }
}

} // namespace Qyr::Prismo::Tasks::Basic

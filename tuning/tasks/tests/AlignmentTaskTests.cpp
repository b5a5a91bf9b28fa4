// The save- and load-alignment tasks on the instrument test double and a real repository.
#include "AlignmentTestSupport.h"

#include "Qyr/Prismo/Tasks/Basic/AlignmentsRepository.h"
#include "Qyr/Prismo/Tasks/Basic/LoadAlignmentTask.h"
#include "Qyr/Prismo/Tasks/Basic/SaveAlignmentTask.h"

#include <winbase.h>

#include <cwctype>

namespace AlignmentTaskTests {

using AlignmentTestSupport::AlignmentTest;
using Qyr::Prismo::Tasks::Basic::AlignmentsRepository;
using Qyr::Prismo::Tasks::Basic::IAlignmentsRepository;
using Qyr::Prismo::Tasks::Basic::LoadAlignmentTask;
using Qyr::Prismo::Tasks::Basic::SaveAlignmentTask;
using Qyr::Prismo::Tasks::Unmanaged::TaskAbortedException;
using Qyr::Prismo::Tasks::Unmanaged::TaskFailedException;
using Qyr::Prismo::Tasks::Unmanaged::TaskState;
namespace fs = std::filesystem;

// The save puts these two lines around the energy filter's text, and the load looks for the first
// of them before it touches the filter. Content without it leaves the filter as it is.
const std::string EfStart = "===== Start Energy Filter alignment file =====";
const std::string EfEnd = "===== End Energy Filter alignment file =====";

// The file header names the logged-on user in capitals, so the expected text has to be computed on
// the machine that runs the test. The cast keeps one byte per character, which holds only for user
// names whose capitals fit into one.
std::string Owner()
{
    wchar_t user[256];
    // On entry this is the buffer length in characters, terminator included, so it has to agree
    // with the array above.
    DWORD size = 256;
    EXPECT_TRUE(GetUserNameW(user, &size));
    std::string owner;
    for (const wchar_t* c = user; *c; ++c)
        owner.push_back(static_cast<char>(std::towupper(*c)));
    return owner;
}

// An instrument with every alignment: the in-column filter, a monochromator, the source
// alignment and whole-content optics access.
class AlignmentTasks : public AlignmentTest {
protected:
    // The base fixture is built first, so the drive root and the instrument double are in place
    // here. Tests switch single features off from this full set. The empty build number is
    // deliberate: it exercises a header line without a value.
    AlignmentTasks()
    {
        auto& config = Instrument().Configuration();
        config.SetProductVersion("7.2");
        config.SetBuildNumber("");
        config.SetProductName("Test microscope");
        config.SetMonochromatorAvailable(true);
        Instrument().SetHasEnergyFilter(true);
        Instrument().EnergyFilter().Service().QyrService().Alignment().SetStoredContent("EF-1\nEF-2\n");
        // Optics text ends with a line feed and the source text below does not. Since the save
        // adds nothing between blocks, the expected file shows exactly these endings.
        Optics().SetStoredContent(L"[Optics]\nX=1\n", {L"Optics"});
        Source().SetStoredContent("[Source]\nY=2", {"Source"});
        // Has to name the same place as Folder() does by default, because in the deprecated way
        // the optics double writes the file itself and the tests look for it in folder_.
        Optics().SetAlignmentFolder(L"C:\\Pyrrin\\Alg\\");
        // Creates the directory as well. The repository does not make a missing folder, so a save
        // would fail without this.
        folder_ = Folder();
    }

    Qyr::Prismo::Testing::TestOpticsAlignments& Optics() { return Instrument().Column().Optics().Alignments(); }
    Qyr::Prismo::Testing::TestSourceAlignment& Source() { return Instrument().Column().Source().Service().Alignment(); }
    Qyr::Prismo::Testing::TestEnergyFilterAlignment& Filter()
    {
        return Instrument().EnergyFilter().Service().QyrService().Alignment();
    }

    // Runs a task; returns the text of what left it ("" when nothing).
    template <class T>
    std::string Run(T& task)
    {
        // An abort leaves the task as an exception too, so its text is returned like that of a
        // failure. Tests tell the two apart by the task's state.
        try {
            task.Execute();
        } catch (const std::exception& e) {
            return e.what();
        }
        return "";
    }

    std::shared_ptr<AlignmentsRepository> repository_ = std::make_shared<AlignmentsRepository>();
    fs::path folder_;
};

// Pins the file byte for byte with every block present: header, filter, optics, source. The order
// of the blocks is part of the expectation.
TEST_F(AlignmentTasks, SaveWritesTheWholeFile)
{
    SaveAlignmentTask task(repository_);
    EXPECT_EQ(L"SaveAlignmentTask", task.GetName());
    EXPECT_FALSE(task.IsPausable());
    task.SetAlignmentName(L"full");
    std::vector<double> progress;
    auto subscription = task.SubscribeProgress([&](double p) { progress.push_back(p); });
    ASSERT_EQ("", Run(task));
    // Each header label is padded to 13 characters. The filter text already ends in a line feed
    // and one more break precedes the end marker, hence the empty line there. Line feeds from the
    // instrument appear on disk as CRLF.
    const std::string expected = "; TEM_PLATFORM Alignments file\r\n"
                                 ";   version: 7.2\r\n"
                                 ";   build:   \r\n"          // an empty value still starts at character 14
                                 ";   product: Test microscope\r\n"
                                 ";   owner:   " + Owner() + "\r\n"
                                 "\r\n" +
                                 EfStart + "\r\nEF-1\r\nEF-2\r\n\r\n" + EfEnd + "\r\n"
                                 "[Optics]\r\nX=1\r\n"
                                 "[Source]\r\nY=2";   // no separator between the blocks
    EXPECT_EQ(expected, ReadBytes(folder_ / "full.alg"));
    // The record of the last alignment holds the bare name, with neither extension nor line break.
    EXPECT_EQ("full", ReadBytes(folder_ / "last_alignment.txt"));
    // The whole sequence is compared, so an extra, repeated or missing report fails the test as
    // well as a changed value.
    EXPECT_EQ((std::vector<double>{0, 10, 20, 50, 80, 100}), progress);
    const auto lines = log_->Lines();
    ASSERT_FALSE(lines.empty());
    auto entry = std::find_if(lines.begin(), lines.end(), [](const auto& l) {
        return l.text == ">>Qyr::Prismo::Tasks::Basic::SaveAlignmentTask::OnExecute";
    });
    ASSERT_NE(lines.end(), entry);
    EXPECT_EQ(L"Prismo_Algorithms.SaveAlignmentTask", entry->source);
}

// With the filter and the monochromator gone, the optics block must follow directly on the empty
// line that closes the header. The source text is left out although the double still has some.
TEST_F(AlignmentTasks, SaveWithoutFilterAndMonochromatorHoldsHeaderAndOptics)
{
    Instrument().SetHasEnergyFilter(false);
    Instrument().Configuration().SetMonochromatorAvailable(false);
    SaveAlignmentTask task(repository_);
    task.SetAlignmentName(L"plain");
    ASSERT_EQ("", Run(task));
    const std::string bytes = ReadBytes(folder_ / "plain.alg");
    EXPECT_EQ(std::string::npos, bytes.find(EfStart));
    EXPECT_EQ(std::string::npos, bytes.find("[Source]"));
    EXPECT_NE(std::string::npos, bytes.find(Owner() + "\r\n\r\n[Optics]\r\nX=1\r\n"));
    EXPECT_TRUE(Instrument().Calls().CallsOf("IEnergyFilter::").empty()) << "no filter, nothing asked of it";
}

// Two separate conditions lead to the deprecated way: the optics cannot hand over their content as
// a whole, or a monochromator is present whose source service is missing. Each row meets just one
// of them.
TEST_F(AlignmentTasks, SaveTheDeprecatedWay)
{
    struct Case {
        const char* name;
        bool optics;
        bool monochromator;
        bool sourceService;
    };
    for (const Case& c : {Case{"no whole-content optics", false, false, true},
                          Case{"monochromator without source service", true, true, false}}) {
        SCOPED_TRACE(c.name);
        // All three switches are set in each round, so nothing carries over from the row before.
        Optics().SetGetSetContentSupported(c.optics);
        Instrument().Configuration().SetMonochromatorAvailable(c.monochromator);
        Instrument().Column().Source().SetSourceServiceSupported(c.sourceService);
        SaveAlignmentTask task(repository_);
        task.SetAlignmentName(L"old-way");
        ASSERT_EQ("", Run(task));
        // The optics wrote their own file; no header.
        EXPECT_EQ("[Optics]\r\nX=1\r\n", ReadBytes(folder_ / "old-way.alg"));
        EXPECT_EQ("old-way", ReadBytes(folder_ / "last_alignment.txt"));
        // Removed so that the second row cannot pass on the file the first one left.
        fs::remove(folder_ / "old-way.alg");
    }
}

// The name is checked before the first instrument call, so a refused save costs nothing and leaves
// no file, not even the record of the last name. An empty name gets a message of its own.
TEST_F(AlignmentTasks, SaveRefusesMissingAndDangerousNamesBeforeTouchingAnything)
{
    const std::vector<std::pair<std::wstring, std::string>> names = {
        {L"", "Alignment file name is not provided"},
        {L"../escape", "Alignment name '../escape' is not valid"},
        {L"C:\\Windows\\x", "Alignment name 'C:\\Windows\\x' is not valid"},
        {L"..", "Alignment name '..' is not valid"}};
    for (const auto& [name, text] : names) {
        SaveAlignmentTask task(repository_);
        task.SetAlignmentName(name);
        const std::string left = Run(task);
        // Position 0 means that the message begins with the expected text; whatever follows it is
        // left open.
        EXPECT_EQ(0u, left.find(text)) << left;
        EXPECT_EQ(TaskState::Failed, task.GetState());
    }
    EXPECT_TRUE(Instrument().Calls().Calls().empty()) << "nothing was read from the instrument";
    EXPECT_TRUE(Entries(folder_).empty());
}

// The abort is requested from inside the read of the optics content, which comes before the file
// is written. The task notices it at a later check point and ends as Aborted rather than Failed.
TEST_F(AlignmentTasks, SaveAbortedAtACheckPointWritesNothing)
{
    SaveAlignmentTask task(repository_);
    task.SetAlignmentName(L"aborted");
    Instrument().Calls().SetHook([&](const std::string& call) {
        if (call == "IOpticsAlignments::GetContent")
            task.Abort();
    });
    EXPECT_EQ("Task has been aborted", Run(task));
    EXPECT_EQ(TaskState::Aborted, task.GetState());
    EXPECT_TRUE(Entries(folder_).empty());
}

TEST_F(AlignmentTasks, SaveRefusesOpticsTextOneByteCannotHold)
{
    // The reported position counts from zero within the optics text, not within the file:
    // "[Optics]" and its line feed take 0 to 8, "Name=" takes 9 to 13, so the Greek letter is at
    // 14.
    Optics().SetStoredContent(L"[Optics]\nName=\u0394\n");
    SaveAlignmentTask task(repository_);
    task.SetAlignmentName(L"greek");
    EXPECT_EQ("Alignment greek cannot be saved: the optics content holds the character U+0394 at position 14, which an "
              "alignment file cannot store (one byte per character)",
              Run(task));
    EXPECT_TRUE(Entries(folder_).empty());
}

// ---- loading ----------------------------------------------------------------------------------

class Loading : public AlignmentTasks {
protected:
    // Saves the present alignments as "stored", then gives the instrument other ones.
    void StoreAndChange()
    {
        // The save has to come first: it captures the original texts in the file, and the contents
        // set afterwards let a test tell a load from no load at all.
        SaveAlignmentTask save(repository_);
        save.SetAlignmentName(L"stored");
        // ASSERT_EQ works only in a function returning void, and on failure it returns from this
        // helper, not from the calling test.
        ASSERT_EQ("", Run(save));
        Optics().SetStoredContent(L"[Optics]\nX=changed\n", {L"Optics"});
        Source().SetStoredContent("[Source]\nY=changed", {"Source"});
        // The start marker is included so that this content counts as something a rollback can
        // write back.
        Filter().SetStoredContent(EfStart + "\nEF-now\n" + EfEnd + "\n");
        // Forgets the calls made by the save, so that tests see only those of the load.
        Instrument().Calls().Clear();
    }
    // Reading through the repository turns CRLF back into line feeds, which makes the text
    // comparable with what the doubles received.
    std::wstring StoredText() { return repository_->ReadContent(L"stored"); }
};

// Each alignment is given the complete file text. The optics and the source also get the names of
// their own sections, which tell them what part of it concerns them.
TEST_F(Loading, LoadsEveryAlignmentWithItsSections)
{
    StoreAndChange();
    LoadAlignmentTask task(repository_);
    EXPECT_EQ(L"LoadAlignmentTask", task.GetName());
    task.SetAlignmentName(L"stored");
    std::vector<double> progress;
    auto subscription = task.SubscribeProgress([&](double p) { progress.push_back(p); });
    ASSERT_EQ("", Run(task));
    const std::wstring text = StoredText();
    EXPECT_EQ(text, Optics().StoredContent()) << "the whole file text goes to every alignment";
    EXPECT_EQ(std::vector<std::wstring>{L"Optics"}, Optics().LastSections());
    EXPECT_EQ(Qyr::Prismo::Tasks::Basic::NarrowText(text), Source().StoredContent());
    EXPECT_EQ(std::vector<std::string>{"Source"}, Source().LastSections());
    EXPECT_EQ(Qyr::Prismo::Tasks::Basic::NarrowText(text), Filter().StoredContent());
    EXPECT_EQ((std::vector<double>{0, 10, 26, 90, 100}), progress);
    EXPECT_EQ(L"stored", task.GetLastAlignmentName());
    // The listing drops the extension and passes over last_alignment.txt, which lies in the same
    // folder.
    EXPECT_EQ(std::vector<std::wstring>{L"stored"}, task.GetAvailableAlignments());
}

// The optics take the content directly only if they support it and a present monochromator comes
// with a source alignment; otherwise they load from the file. The source is written only with both
// monochromator and source alignment, the filter only when available and after the others.
TEST_F(Loading, TheChainForEachKindOfInstrument)
{
    struct Case {
        bool filter, monochromator, source, optics;
        std::vector<std::string> loads;   // the writing calls, in order
    };
    const std::vector<Case> cases = {
        {false, false, false, true, {"IOpticsAlignments::SetContent"}},
        {true, false, true, true, {"IOpticsAlignments::SetContent", "IEnergyFilterAlignment::SetContent"}},
        {true, true, true, true,
         {"IOpticsAlignments::SetContent", "ISourceAlignment::SetContent", "IEnergyFilterAlignment::SetContent"}},
        {false, true, false, true, {"IOpticsAlignments::LoadFromFile"}},
        {true, true, true, false,
         {"IOpticsAlignments::LoadFromFile", "ISourceAlignment::SetContent", "IEnergyFilterAlignment::SetContent"}},
        {false, false, false, false, {"IOpticsAlignments::LoadFromFile"}},
    };
    // One stored file serves all rows, since the switches changed below affect only how it is
    // loaded.
    StoreAndChange();
    for (const Case& c : cases) {
        // Prints the switches in the order of the struct, so the row with a monochromator but no
        // source alignment shows as 0101.
        SCOPED_TRACE(std::to_string(c.filter) + std::to_string(c.monochromator) + std::to_string(c.source) +
                     std::to_string(c.optics));
        // The instrument still has its filter here; it merely reports it as not available, which
        // must be enough to skip it.
        Instrument().EnergyFilter().SetAvailable(c.filter);
        Instrument().Configuration().SetMonochromatorAvailable(c.monochromator);
        Instrument().Column().Source().Service().SetAlignmentSupported(c.source);
        Optics().SetGetSetContentSupported(c.optics);
        Instrument().Calls().Clear();
        LoadAlignmentTask task(repository_);
        task.SetAlignmentName(L"stored");
        ASSERT_EQ("", Run(task));
        std::vector<std::string> loads;
        for (const auto& call : Instrument().Calls().Calls())
            if (call.find("::SetContent") != std::string::npos || call.find("::LoadFromFile") != std::string::npos)
                loads.push_back(call);
        EXPECT_EQ(c.loads, loads);
    }
}

// Fixes both the order of the capability questions and their repetition: the two about the source
// are asked once before the optics question and again after it.
TEST_F(Loading, AsksTheQuestionsInOrder)
{
    StoreAndChange();
    LoadAlignmentTask task(repository_);
    task.SetAlignmentName(L"stored");
    ASSERT_EQ("", Run(task));
    const std::vector<std::string> questions = {
        "IInstrument::HasEnergyFilter", "IEnergyFilter::IsAvailable", "IEnergyFilterService::GetEnergyFilterType",
        "ISource::IsSourceServiceSupported", "ISourceService::IsAlignmentSupported",
        "IOpticsAlignments::IsGetSetContentSupported"};
    std::vector<std::string> asked;
    // Repeated questions are kept, because the expected list contains the source pair twice.
    for (const auto& call : Instrument().Calls().Calls()) {
        if (std::find(questions.begin(), questions.end(), call) != questions.end())
            asked.push_back(call);
    }
    EXPECT_EQ((std::vector<std::string>{"IInstrument::HasEnergyFilter", "IEnergyFilter::IsAvailable",
                                        "IEnergyFilterService::GetEnergyFilterType", "ISource::IsSourceServiceSupported",
                                        "ISourceService::IsAlignmentSupported",
                                        "IOpticsAlignments::IsGetSetContentSupported", "ISource::IsSourceServiceSupported",
                                        "ISourceService::IsAlignmentSupported"}),
              asked);
}

// The optics are already written and the filter is not yet reached when the abort comes, so the
// rollback has to undo a load that is half done.
TEST_F(Loading, AnAbortWhileTheSourceLoadsWritesTheOldAlignmentsBack)
{
    for (bool filterMarker : {true, false}) {
        SCOPED_TRACE(filterMarker);
        // In the second round the saved file already contains the changed texts. Old and loaded
        // contents still differ, because a load gives each alignment the whole file text.
        StoreAndChange();
        const std::string filterBefore = filterMarker ? Filter().StoredContent() : "EF without marker";
        Filter().SetStoredContent(filterBefore);
        LoadAlignmentTask task(repository_);
        task.SetAlignmentName(L"stored");
        // Fires only while the source still holds its old text, that is, on the write made by the
        // load. When the rollback writes the source, it holds the loaded text and the condition is
        // false.
        Instrument().Calls().SetHook([&](const std::string& call) {
            if (call == "ISourceAlignment::SetContent" && Source().StoredContent() == "[Source]\nY=changed")
                task.Abort();
        });
        std::vector<double> progress;
        auto subscription = task.SubscribeProgress([&](double p) { progress.push_back(p); });
        EXPECT_EQ("Task has been aborted", Run(task));
        // The hook refers to this round's task, which is gone when the next round begins.
        Instrument().Calls().SetHook(nullptr);
        EXPECT_EQ(TaskState::Aborted, task.GetState());
        EXPECT_EQ(L"[Optics]\nX=changed\n", Optics().StoredContent());
        EXPECT_EQ("[Source]\nY=changed", Source().StoredContent());
        EXPECT_EQ(filterBefore, Filter().StoredContent());
        // The load never got as far as the filter, so the one write seen with the marker is that
        // of the rollback.
        const auto filterWrites = Instrument().Calls().CallsOf("IEnergyFilterAlignment::SetContent");
        EXPECT_EQ(filterMarker ? 1u : 0u, filterWrites.size()) << "written back only with the marker";
        // The 100 is missing, as it is reported only by a load that completes.
        EXPECT_EQ((std::vector<double>{0, 10, 26, 90}), progress);
        EXPECT_TRUE(log_->Has("Alignment load was aborted. Rolling back"));
    }
}

// One failing step must not stop the remaining ones. The filter's refusal starts the rollback, the
// optics' second write fails within it, and the source and the filter are restored all the same.
TEST_F(Loading, AFailingOpticsRollbackStillRestoresSourceAndFilter)
{
    StoreAndChange();
    const std::string filterBefore = Filter().StoredContent();
    auto& calls = Instrument().Calls();
    // The number selects which call fails. The filter's first write belongs to the load, so the
    // one in the rollback succeeds; the optics' first write is the load and the second is the
    // rollback.
    calls.FailOn("IEnergyFilterAlignment::SetContent", 1, "filter refused");
    calls.FailOn("IOpticsAlignments::SetContent", 2, "optics rollback refused");
    LoadAlignmentTask task(repository_);
    task.SetAlignmentName(L"stored");
    EXPECT_EQ("optics rollback refused", Run(task)) << "the first rollback failure leaves";
    EXPECT_EQ(TaskState::Failed, task.GetState());
    EXPECT_EQ("[Source]\nY=changed", Source().StoredContent());
    EXPECT_EQ(filterBefore, Filter().StoredContent());
    EXPECT_FALSE(log_->Has("Rolling back finished"));
    EXPECT_EQ(L"stored", task.GetLastAlignmentName()) << "the save recorded it; the failed load changed nothing";
}

// The filter is switched off only for the save, which gives a file without the start marker. The
// load then skips the filter, notes it in the log and still loads the optics.
TEST_F(Loading, AFileWithoutTheFilterMarkerLeavesTheFilter)
{
    Instrument().SetHasEnergyFilter(false);
    StoreAndChange();   // saved without the filter block
    Instrument().SetHasEnergyFilter(true);
    const std::string filterBefore = Filter().StoredContent();
    LoadAlignmentTask task(repository_);
    task.SetAlignmentName(L"stored");
    ASSERT_EQ("", Run(task));
    EXPECT_EQ(filterBefore, Filter().StoredContent());
    EXPECT_TRUE(log_->Has("No EF section found in alignment content"));
    EXPECT_EQ(StoredText(), Optics().StoredContent());
}

// A repository whose record of the last alignment fails.
class FailingPersist : public IAlignmentsRepository {
public:
    // Shares ownership of the real repository. It must not be null, as the calls are forwarded
    // without a check.
    explicit FailingPersist(std::shared_ptr<IAlignmentsRepository> inner) : inner_(std::move(inner)) {}
    std::vector<std::wstring> GetAvailableAlignments() override { return inner_->GetAvailableAlignments(); }
    std::wstring GetAbsolutePathToAlignmentFile(const std::wstring& n) override { return inner_->GetAbsolutePathToAlignmentFile(n); }
    std::wstring ReadContent(const std::wstring& n) override { return inner_->ReadContent(n); }
    void WriteContent(const std::wstring& n, const std::wstring& c) override { inner_->WriteContent(n, c); }
    void PersistAlignmentFileWithName(const std::wstring&) override { throw std::runtime_error("disk full"); }
    std::wstring GetLastAlignmentName() override { return inner_->GetLastAlignmentName(); }

private:
    std::shared_ptr<IAlignmentsRepository> inner_;
};

// The name is recorded only after the alignments are loaded. A failure at that point makes the
// task Failed, but the instrument keeps the new alignments.
TEST_F(Loading, AFailedRecordOfTheNameRollsNothingBack)
{
    StoreAndChange();
    LoadAlignmentTask task(std::make_shared<FailingPersist>(repository_));
    task.SetAlignmentName(L"stored");
    EXPECT_EQ("disk full", Run(task));
    EXPECT_EQ(TaskState::Failed, task.GetState());
    EXPECT_EQ(StoredText(), Optics().StoredContent()) << "the loaded alignments stay";
    EXPECT_FALSE(log_->Has("Alignment load failed. Rolling back"));
}

// Unlike the save, the load reports an empty name as an alignment that does not exist, which
// leaves two spaces in the message. A path is refused even though it ends in the name of a stored
// alignment.
TEST_F(Loading, RefusedAndMissingNames)
{
    StoreAndChange();
    const std::vector<std::pair<std::wstring, std::string>> names = {
        {L"", "Alignment  does not exist"},
        {L"absent", "Alignment absent does not exist"},
        {L"../stored", "Alignment name '../stored' is not valid"}};
    for (const auto& [name, text] : names) {
        LoadAlignmentTask task(repository_);
        task.SetAlignmentName(name);
        EXPECT_EQ(0u, Run(task).find(text));
        EXPECT_EQ(TaskState::Failed, task.GetState());
    }
    // The optics are not even read for a backup before the name has been accepted.
    EXPECT_TRUE(Instrument().Calls().CallsOf("IOpticsAlignments::").empty());
}

TEST_F(Loading, AccessorsLogTheirExitAlsoWhenTheyThrow)
{
    StoreAndChange();
    Instrument().Calls().FailOn("IColumn::GetOptics", 1, "column gone");
    LoadAlignmentTask task(repository_);
    task.SetAlignmentName(L"stored");
    EXPECT_EQ("column gone", Run(task));
    const auto texts = log_->Texts();
    const auto entry = std::find(texts.begin(), texts.end(), ">>`anonymous-namespace'::GetOptics");
    ASSERT_NE(texts.end(), entry);
    // The search starts at the entry line, so an exit line logged earlier would not count.
    EXPECT_NE(texts.end(), std::find(entry, texts.end(), "<<`anonymous-namespace'::GetOptics"));
    EXPECT_NE(texts.end(), std::find(texts.begin(), texts.end(), ">>`anonymous-namespace'::isOpticsAlignmentsAvailable"));
    EXPECT_TRUE(log_->Has("column gone", AlignmentTestSupport::Logging::Error));
}

// The monochromator stays available from the fixture, so this is the route on which the optics
// load from the file. No call may reach the source service once it is reported as unsupported.
TEST_F(Loading, AnUnsupportedSourceServiceIsNotAskedForItsAlignment)
{
    StoreAndChange();
    Instrument().Column().Source().SetSourceServiceSupported(false);
    LoadAlignmentTask task(repository_);
    task.SetAlignmentName(L"stored");
    ASSERT_EQ("", Run(task));
    EXPECT_TRUE(Instrument().Calls().CallsOf("ISourceService::").empty());
    EXPECT_EQ(1u, Instrument().Calls().CallsOf("IOpticsAlignments::LoadFromFile").size())
        << "with a monochromator and no source alignment the optics load from file";
}

} // namespace AlignmentTaskTests

// Quillon's exports: the factory reference, the replacement forms, the client slot and the
// configurator with its plain-named C export.
#include "QuillonTestSupport.h"

#include <dlfcn.h>

#include <condition_variable>
#include <thread>

namespace QuillonTests {

// These tests replace the factory, service and client that the whole process shares. The base
// fixture resets that state before and after each test, so a replacement does not reach the next
// one.
class Exports : public QuillonTest {};

TEST_F(Exports, GetFactoryKeepsTheFactoryWhileSomebodyHoldsIt)
{
    auto first = RL::GetFactory();
    ASSERT_TRUE(first);
    EXPECT_EQ(first, RL::GetFactory());
    RL::IFactory* address = first.get();
    std::weak_ptr<RL::IFactory> watch = first;
    first.reset();
    EXPECT_TRUE(watch.expired());   // the reference keeps nothing alive
    auto renewed = RL::GetFactory();
    ASSERT_TRUE(renewed);
    (void)address;
    // A factory named by SetFactory is the one handed out while it lives.
    auto own = std::make_shared<RL::IFactory>();
    // SetFactory is overloaded for a service and for a client, and a plain nullptr would fit both,
    // so the empty pointer carries its type. The test must hold the factory itself, as the
    // library's reference does not keep it alive.
    RL::SetFactory(own, std::shared_ptr<RL::IRecordiaClass>());
    EXPECT_EQ(RL::GetFactory(), own);
}

// A service object of the test's own.
class OwnService : public RL::IRdLogging {
public:
    std::string CreateActivityExecution(const std::string&, const std::string&, const std::string&, const std::string&) override { return "own"; }
    std::string CreateActivityExecution(const std::string&, const std::string&, const std::string&) override { return "own"; }
    void CompleteActivityExecution(const std::string&) override {}
    void CreateEvent(const std::string&) override {}
    void SaveEvent(const std::string&, const std::string&) override {}
    void AddEventParameter(const std::string&, const std::string&, bool) override {}
    void AddEventParameter(const std::string&, const std::string&, double) override {}
    void AddEventParameter(const std::string&, const std::string&, int) override {}
    void AddEventParameter(const std::string&, const std::string&, const std::string&) override {}
};

TEST_F(Exports, AReplacementServiceIsReturnedAfterTheSessionOpeningRan)
{
    auto own = std::make_shared<OwnService>();
    auto factory = std::make_shared<RL::IFactory>();
    RL::SetFactory(factory, std::shared_ptr<RL::IRdLogging>(own));
    auto logging = RL::IFactory::CreateRdLogging("instrument_QuarryAutoTuning.xml");
    EXPECT_EQ(logging, own);
    // A replaced service does not skip the opening: CreateRdLogging begins the session through the
    // client first and then hands out the replacement.
    EXPECT_EQ(Store().Sessions().size(), 1u);   // the real client opened the session
    EXPECT_EQ(RL::GetFactory(), factory);

    // An empty service clears the replacement, so the next GetInstance supplies the library's own
    // RdLogging.
    RL::SetFactory(factory, std::shared_ptr<RL::IRdLogging>());
    auto fresh = RL::RdLogging::GetInstance();
    ASSERT_TRUE(fresh);
    // The variable own still holds the old object, so a new one cannot have the same address and
    // the comparison is meaningful.
    EXPECT_NE(fresh, own);
    EXPECT_NE(dynamic_cast<RL::RdLogging*>(fresh.get()), nullptr);
}

TEST_F(Exports, AReplacementClientReceivesEveryLaterCall)
{
    auto client = std::make_shared<RecordingClient>();
    // The factory passed here may expire right after the call, but the client stays installed, as
    // the next check shows.
    RL::SetFactory(RL::GetFactory(), std::shared_ptr<RL::IRecordiaClass>(client));
    EXPECT_EQ(RL::GetRecordiaClass(), client);
    RL::IFactory::CreateRdLogging("instrument_QuarryAutoTuning.xml");
    auto noted = client->Noted();
    EXPECT_EQ(noted.sessionsWithout, 1);
    EXPECT_EQ(noted.registrations, std::vector<std::string>{""});
    EXPECT_EQ(noted.readFiles, std::vector<std::string>{"instrument_QuarryAutoTuning.xml"});

    // An empty client pointer clears the slot. The next GetRecordiaClass makes a RecordiaClass and
    // keeps returning that one.
    RL::SetFactory(RL::GetFactory(), std::shared_ptr<RL::IRecordiaClass>());
    auto made = RL::GetRecordiaClass();
    EXPECT_NE(made, client);
    EXPECT_NE(dynamic_cast<RL::RecordiaClass*>(made.get()), nullptr);
    EXPECT_EQ(made, RL::GetRecordiaClass());
}

// Each thread switches its own slot between a replacement and empty while both set the same
// factory, which is why GetFactory can be compared on every pass whatever the interleaving.
TEST_F(Exports, BothReplacementFormsFromTwoThreadsAtOnceLeaveUsableSlots)
{
    auto own = std::make_shared<OwnService>();
    auto client = std::make_shared<RecordingClient>();
    auto factory = std::make_shared<RL::IFactory>();
    std::thread services([&] {
        // The last i is 299, which is odd, so both loops end by installing their replacement, as
        // the checks after the joins expect. With 301 passes the last i would be 300, the slots
        // would end up cleared and those checks would fail.
        for (int i = 0; i < 300; ++i) {
            RL::SetFactory(factory, std::shared_ptr<RL::IRdLogging>(i % 2 ? own : nullptr));
            EXPECT_TRUE(RL::RdLogging::GetInstance());
        }
    });
    std::thread clients([&] {
        for (int i = 0; i < 300; ++i) {
            RL::SetFactory(factory, std::shared_ptr<RL::IRecordiaClass>(i % 2 ? client : nullptr));
            EXPECT_TRUE(RL::GetRecordiaClass());
            EXPECT_EQ(RL::GetFactory(), factory);
        }
    });
    services.join();
    clients.join();
    EXPECT_EQ(RL::RdLogging::GetInstance(), own);
    EXPECT_EQ(RL::GetRecordiaClass(), client);
}

TEST_F(Exports, TheConfiguratorIsFoundByItsPlainNameAndReplacesTheTargetsConfigurator)
{
    // A null file name gives a handle for the main program and the libraries loaded with it, so
    // the lookup works only if the export is already part of this process.
    void* self = dlopen(nullptr, RTLD_NOW);
    ASSERT_NE(self, nullptr);
    using Export = void (*)(std::shared_ptr<Qyr::Prismo::Unmanaged::IRdLoggingConfigurator>*);
    // A C symbol carries no type information, so the cast must match the exported signature by
    // hand. The name must be spelled exactly as it is exported.
    auto get = reinterpret_cast<Export>(dlsym(self, "GetRdLogingConfigurator"));
    ASSERT_NE(get, nullptr) << dlerror();
    std::shared_ptr<Qyr::Prismo::Unmanaged::IRdLoggingConfigurator> target;
    get(&target);
    ASSERT_TRUE(target);
    // The weak reference watches the first configurator without owning it. It expires once the
    // second call overwrites target, which shows that the export keeps no owner of its own.
    std::weak_ptr<Qyr::Prismo::Unmanaged::IRdLoggingConfigurator> first = target;
    get(&target);
    ASSERT_TRUE(target);
    EXPECT_TRUE(first.expired());
    get(nullptr);   // ignored

    // The four-text form uses "activities.xml".
    auto client = std::make_shared<RecordingClient>();
    RL::SetFactory(RL::GetFactory(), std::shared_ptr<RL::IRecordiaClass>(client));
    std::string id = target->SetParentActivityExec("Host", "", "", "");
    EXPECT_FALSE(id.empty());
    EXPECT_EQ(client->Noted().registrations, std::vector<std::string>{""});
    std::filesystem::rename(Path("activities.xml"), Path("tuning.xml"));
    // Without "activities.xml" no session is opened again, yet a new parent is still created in
    // the session begun before.
    std::string second = target->SetParentActivityExec("Host", "", "", "");
    EXPECT_FALSE(second.empty());
    EXPECT_NE(second, id);
    EXPECT_EQ(log_->Count(Logging::Error, kCannotLoad), 1);
    EXPECT_EQ(client->Noted().registrations.size(), 1u);
    // The five-text form with the renamed file takes the current-folder branch, whose registration
    // leaves the library to find its own "activities.xml" beside "Qwil.config": there is none.
    EXPECT_THROW(target->SetParentActivityExec("Host", "", "", "", "tuning.xml"), Qyr::Recordia::RecordiaException);
    // The second entry shows that the registration was really attempted and threw, unlike the call
    // before it, which never got that far.
    EXPECT_EQ(client->Noted().registrations, (std::vector<std::string>{"", ""}));
    // The count is still the 1 from the earlier call: this failure comes out as an exception and
    // adds no such log record.
    EXPECT_EQ(log_->Count(Logging::Error, kCannotLoad), 1);
    dlclose(self);
}

// A client whose presence query waits until the test lets it go.
class GatedClient : public RecordingClient {
public:
    // The wait gives up mutex_, so the test can enter WaitUntilEntered() and Open() meanwhile.
    // Both sides test a flag and not just the signal, so neither misses a change made before it
    // began to wait. One condition variable serves both directions, hence notify_all.
    bool IsRdServicePresent() override
    {
        {
            std::unique_lock lock(mutex_);
            entered_ = true;
            changed_.notify_all();
            changed_.wait(lock, [&] { return open_; });
        }
        return RecordingClient::IsRdServicePresent();
    }
    void WaitUntilEntered()
    {
        std::unique_lock lock(mutex_);
        changed_.wait(lock, [&] { return entered_; });
    }
    void Open()
    {
        std::lock_guard lock(mutex_);
        open_ = true;
        changed_.notify_all();
    }

private:
    std::mutex mutex_;
    std::condition_variable changed_;
    bool entered_ = false;
    bool open_ = false;
};

TEST_F(Exports, AClientReplacedDuringACallStaysAliveUntilTheCallReturns)
{
    auto gated = std::make_shared<GatedClient>();
    std::weak_ptr<GatedClient> watch = gated;
    RL::SetRecordiaClass(gated);
    // A raw pointer is used because a shared one would itself keep the client alive and hide what
    // is being tested.
    GatedClient* raw = gated.get();
    gated.reset();
    bool answer = false;
    std::thread caller([&] { answer = RL::RdLogging::IsServerAvailable("activities.xml"); });
    raw->WaitUntilEntered();
    // The caller must already be inside the query at this point. With the slot emptied, only the
    // running call can still own the client.
    RL::SetRecordiaClass(nullptr);
    EXPECT_FALSE(watch.expired());
    raw->Open();
    // The join comes before answer is read, because the other thread writes that plain bool
    // without a lock.
    caller.join();
    EXPECT_TRUE(watch.expired());
    EXPECT_TRUE(answer);
}

TEST_F(Exports, GetRecordiaClassMakesOneClientOnFirstUse)
{
    auto first = RL::GetRecordiaClass();
    ASSERT_TRUE(first);
    EXPECT_NE(dynamic_cast<RL::RecordiaClass*>(first.get()), nullptr);
    EXPECT_EQ(first, RL::GetRecordiaClass());
}

} // namespace QuillonTests

/*
 * Checks a registry that stores services by identifier, and the settings service on top of a
 * temporary ini file. The container tests fix how lookups treat a missing identifier, how
 * duplicates are refused and what removal goes by. The settings test follows values from writing
 * through defaults to the removal of a group, and shows that the command line options are shared
 * with their owner rather than copied.
 */
#include <IService.h>
#include <IServiceContainer.h>
#include <SettingsService.h>
#include <ShellIdentifiers.h>

#include <Options/ApplicationOptions.h>

#include <QSettings>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <stdexcept>

namespace ServiceFrameworkTests {

using namespace Qyr::Oskel::ServiceFramework;
using Qyr::Oskel::ShellLib::SettingsService;

namespace {

// A service that is nothing but its identifier, so a test can make two different objects that
// carry the same one.
class NamedService : public IService {
public:
    explicit NamedService(std::string id) : m_id(std::move(id)) {}
    const std::string& GetServiceId() const override { return m_id; }

private:
    std::string m_id;
};

// Returns a marker text when nothing is thrown, so a missing exception fails the comparison and is
// readable in the output. Exceptions other than std::out_of_range pass through and fail the test.
std::string ThrownText(const std::function<void()>& call)
{
    try {
        call();
    } catch (const std::out_of_range& e) {
        return e.what();
    }
    return "<nothing thrown>";
}

} // namespace

TEST(ServiceContainer, RegistersLooksUpAndRejectsWithExactTexts)
{
    auto container = ServiceContainerFactory().Create();
    NamedService settings(Qyr::Oskel::ShellLib::SettingsServiceId);
    NamedService otherCase("qyr.lumivo.shelllib.settingsservice");
    NamedService second(Qyr::Oskel::ShellLib::SettingsServiceId);
    NamedService empty("");

    container->AddService(&settings);
    container->AddService(&otherCase);   // identifiers compare exactly
    EXPECT_EQ(container->GetService("qyr.lumivo.shelllib.settingsservice"), &otherCase);

    EXPECT_EQ(ThrownText([&] { container->AddService(&empty); }), "Empty ServiceId");
    EXPECT_FALSE(container->HasService(""));
    // A refused duplicate must not replace the first entry; the lookup below still returns
    // settings, not second.
    EXPECT_EQ(ThrownText([&] { container->AddService(&second); }),
              "Qyr.Lumivo.ShellLib.SettingsService: duplicate ServiceId");
    EXPECT_EQ(container->GetService(Qyr::Oskel::ShellLib::SettingsServiceId), &settings);

    // A missing identifier makes GetService throw, while FindService returns null and HasService
    // returns false.
    EXPECT_EQ(ThrownText([&] { container->GetService("nope"); }), "invalid map<K, T> key");
    EXPECT_EQ(container->FindService("nope"), nullptr);
    EXPECT_FALSE(container->HasService("nope"));
    NamedService unknown("nope");
    EXPECT_EQ(ThrownText([&] { container->RemoveService(&unknown); }), "nope: unknown ServiceId");
}

// Removal goes by identifier, not by address: passing lookalike removes registered.
TEST(ServiceContainer, RemovalByAnObjectThatOnlyCarriesTheIdentifier)
{
    ServiceContainer container;
    NamedService registered("A.Service");
    NamedService lookalike("A.Service");
    container.AddService(&registered);
    container.RemoveService(&lookalike);
    EXPECT_FALSE(container.HasService("A.Service"));
    container.AddService(&lookalike);   // a removed identifier can be registered again
    EXPECT_EQ(container.FindService("A.Service"), &lookalike);
}

TEST(SettingsService, ValuesDefaultsGroupsAndOptions)
{
    // Declared before settings, so the folder is deleted after QSettings has written its pending
    // changes on destruction.
    QTemporaryDir folder;
    ASSERT_TRUE(folder.isValid());
    QSettings settings(folder.filePath("settings.ini"), QSettings::IniFormat);
    Qyr::Oskel::Common::ApplicationOptions options;
    options.Offline = true;
    SettingsService service(settings, options);

    EXPECT_EQ(service.GetServiceId(), "Qyr.Lumivo.ShellLib.SettingsService");
    // Without a stored value and without a default the result is an invalid QVariant.
    EXPECT_FALSE(service.GetValue("File/Path/Username").isValid());
    EXPECT_EQ(service.GetValue("File/Path/Username", "someone").toString(), "someone");

    service.SetValue("File/Path/Username", "operator");
    service.SetValue("File/Path/UseUsername", true);
    service.SetValue("File/AsciiNoSpaces", false);
    EXPECT_EQ(service.GetValue("File/Path/Username", "someone").toString(), "operator");

    service.Remove("File/Path");   // a group: every key below it goes
    EXPECT_FALSE(service.GetValue("File/Path/Username").isValid());
    EXPECT_FALSE(service.GetValue("File/Path/UseUsername").isValid());
    // The key shares the prefix "File" but lies outside "File/Path", so it survives. Its stored
    // value false still counts as valid, since isValid asks whether there is a value, not what it
    // is.
    EXPECT_TRUE(service.GetValue("File/AsciiNoSpaces").isValid());

    EXPECT_TRUE(service.GetCommandLineOptions().Offline);
    options.PositionalArguments << "later.exp";   // the reference is the owner's options
    EXPECT_EQ(service.GetCommandLineOptions().PositionalArguments, QStringList{"later.exp"});
}

} // namespace ServiceFrameworkTests

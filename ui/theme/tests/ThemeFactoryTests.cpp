// The theme factory and the themed application's choice of repository and theme.
#include "PaletraTestSupport.h"

#include "Paletra/Theme.h"
#include "Paletra/ThemeFactory.h"
#include "Paletra/ThemeQApplication.h"

#include <vector>

namespace ThemeFactoryTests {

namespace {

using namespace PaletraTest;

TEST(ThemeFactory, ListsSubFoldersSortedAndReadsEachThemeOnce)
{
    QTemporaryDir repository;
    // Created out of order and with a hidden folder, so the list must be both sorted and filtered
    // to match.
    for (const char* name : {"B", "A", ".hidden"})
        writeFile(repository.path() + "/" + name + "/theme.xml", QByteArray("<theme><name>") + name + "</name></theme>");
    // The factory is a single shared object: its repository path and the themes it has read
    // outlive this test.
    auto& factory = Ynk::ThemeFactory::getInstance();
    factory.setThemesRepositoryPath(repository.path());
    EXPECT_EQ(factory.getThemesRepositoryPath(), repository.path());
    EXPECT_EQ(factory.getAvailableThemes(), (QStringList{"A", "B"}));

    Ynk::Theme* first = factory.getTheme("A");
    ASSERT_NE(first, nullptr);
    EXPECT_EQ(first->getName(), "A");
    // Rewriting the file separates a kept theme from one read again: the pointer must be the same
    // and the old name must remain.
    writeFile(repository.path() + "/A/theme.xml", "<theme><name>Changed</name></theme>");
    EXPECT_EQ(factory.getTheme("A"), first);
    EXPECT_EQ(first->getName(), "A");
    EXPECT_EQ(factory.getTheme("C"), nullptr);
    EXPECT_EQ(factory.getTheme(""), nullptr);

    factory.setThemesRepositoryPath(repository.path() + "/does-not-exist");
    // A repository that doesn't exist gives an empty list.
    EXPECT_TRUE(factory.getAvailableThemes().isEmpty());
    EXPECT_EQ(factory.getTheme("A"), first); // kept, also after the repository changed
}

TEST(ThemeFactory, AnEmptyPathListsTheWorkingDirectory)
{
    QTemporaryDir repository;
    QDir().mkpath(repository.path() + "/Here");
    const QString before = QDir::currentPath();
    QDir::setCurrent(repository.path());
    Ynk::ThemeFactory::getInstance().setThemesRepositoryPath("");
    // Restored before the themes are listed, so the result shows that the directory was fixed when
    // the path was set and not when it was queried. It also leaves the temporary folder before it
    // is deleted.
    QDir::setCurrent(before);
    EXPECT_EQ(Ynk::ThemeFactory::getInstance().getAvailableThemes(), QStringList{"Here"});
}

struct OptionRow
{
    const char* name;
    std::vector<QByteArray> arguments;
    QString constructorTheme;
    // True passes the generated themes' folder to the constructor, false a null string.
    bool constructorRepository;
    QString expectedTheme; // empty: no theme applied
};

TEST(ThemeQApplication, OptionsChooseTheRepositoryAndTheTheme)
{
    const QByteArray repository = themesDir().toUtf8();
    // The first row runs before any repository is set: a theme alone applies nothing.
    const OptionRow rows[] = {
        {"theme without a repository", {"--theme", "Dusk"}, "", false, ""},
        {"both options", {"--theme-repository", repository, "--theme", "Dusk"}, "", false, "Dusk"},
        {"trailing theme option", {"--theme-repository", repository, "--theme"}, "Probe", false, "Probe"},
        {"two theme options", {"--theme", "Probe", "--theme", "Dusk", "--theme-repository", repository}, "", false, "Probe"},
        {"combined form", {"--theme=Dusk", "--theme-repository", repository}, "", false, ""},
        {"constructor arguments", {}, "Dusk", true, "Dusk"},
        {"unknown theme", {"--theme", "Nothing"}, "", true, ""},
    };
    // The order of the rows matters because the factory keeps its repository from one to the next.
    // They show that a trailing --theme falls back to the constructor's theme, the first of two
    // --theme options wins, and the form with an equals sign selects no theme.
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        std::vector<QByteArray> storage{"Paletra_tests"};
        storage.insert(storage.end(), row.arguments.begin(), row.arguments.end());
        std::vector<char*> argv;
        // The pointers refer to the buffers in storage, so storage must be complete before this
        // loop and stay unchanged while the application lives.
        for (auto& a : storage)
            argv.push_back(a.data());
        // The array ends with a null pointer as for main(), and argc doesn't count it.
        argv.push_back(nullptr);
        // Kept in a variable declared before the application, since Qt holds a reference to the
        // argument count for the application's lifetime.
        int argc = int(storage.size());
        // Destroyed at the end of each pass, so two application objects never exist at once.
        Ynk::ThemeQApplication app(argc, argv.data(), row.constructorTheme,
                                   row.constructorRepository ? themesDir() : QString());
        if (row.expectedTheme.isEmpty()) {
            EXPECT_EQ(app.getCurrentTheme(), nullptr);
        } else {
            ASSERT_NE(app.getCurrentTheme(), nullptr);
            EXPECT_EQ(app.getCurrentTheme()->getName(), row.expectedTheme);
        }
    }
}

TEST(ThemeQApplication, TheDefaultRepositoryIsThemesBesideTheProgram)
{
    int argc = 1;
    // A writable array, because argv takes char* and not a string literal.
    char name[] = "Paletra_tests";
    char* argv[] = {name, nullptr};
    Ynk::ThemeQApplication app(argc, argv);
    EXPECT_EQ(app.getCurrentTheme(), nullptr);
    app.initThemesRepository("");
    EXPECT_EQ(app.getThemeRepository(), QCoreApplication::applicationDirPath() + "/Themes");
    // The list matches only if the generated themes lie in the Themes folder beside the test
    // program.
    EXPECT_EQ(Ynk::ThemeFactory::getInstance().getAvailableThemes(), (QStringList{"Dusk", "Probe"}));
    app.setTheme("Probe");
    ASSERT_NE(app.getCurrentTheme(), nullptr);
    EXPECT_EQ(app.getCurrentTheme()->getName(), "Probe");
    Ynk::Theme* probe = app.getCurrentTheme();
    app.setTheme("Nothing");
    // An unknown name leaves the current theme in place rather than clearing it.
    EXPECT_EQ(app.getCurrentTheme(), probe);
}

} // namespace

} // namespace ThemeFactoryTests

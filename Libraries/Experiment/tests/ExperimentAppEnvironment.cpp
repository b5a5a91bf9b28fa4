// One QCoreApplication for the whole test executable: the GUI thread is the test's main thread,
// where window and shape-data views receive their calls.
#include <QCoreApplication>

#include <gtest/gtest.h>

namespace ExperimentTestApp {

class Environment : public ::testing::Environment
{
public:
    void SetUp() override
    {
        if (!QCoreApplication::instance())
            m_app = new QCoreApplication(m_argc, m_argv);
    }
    void TearDown() override
    {
        delete m_app;
        m_app = nullptr;
    }

private:
    int m_argc = 1;
    char m_name[16] = "tests";
    char* m_argv[2] = {m_name, nullptr};
    QCoreApplication* m_app = nullptr;
};

const auto* const g_environment = ::testing::AddGlobalTestEnvironment(new Environment);

} // namespace ExperimentTestApp

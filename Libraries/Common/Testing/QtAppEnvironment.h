#pragma once
// One Qt application object for a whole GoogleTest executable, created before the first test and
// destroyed after the last, on the test's main thread (which becomes the GUI thread). A test file
// registers it once:
//   const auto* const g_environment =
//       ::testing::AddGlobalTestEnvironment(new Qyr::Testing::QtAppEnvironment<QCoreApplication>);
// Header only, for test executables; nothing of the library includes it.

#include <gtest/gtest.h>

namespace Qyr::Testing {

template <class Application>
class QtAppEnvironment : public ::testing::Environment {
public:
    void SetUp() override
    {
        if (!Application::instance())
            m_app = new Application(m_argc, m_argv);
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
    Application* m_app = nullptr;
};

} // namespace Qyr::Testing

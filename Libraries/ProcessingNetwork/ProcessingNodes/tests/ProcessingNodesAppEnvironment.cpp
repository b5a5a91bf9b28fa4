// One QCoreApplication for the whole test executable: the test's main thread is the GUI thread,
// where settings views receive the items their presenters send.
#include "Testing/QtAppEnvironment.h"

#include <QCoreApplication>

namespace ProcessingNodesTestApp {
const auto* const g_environment =
    ::testing::AddGlobalTestEnvironment(new Qyr::Testing::QtAppEnvironment<QCoreApplication>);
} // namespace ProcessingNodesTestApp

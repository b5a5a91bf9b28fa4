// One QCoreApplication for the whole test executable: the GUI thread is the test's main thread,
// where window and shape-data views receive their calls.
#include "Testing/QtAppEnvironment.h"

#include <QCoreApplication>

namespace ExperimentTestApp {
const auto* const g_environment =
    ::testing::AddGlobalTestEnvironment(new Qyr::Testing::QtAppEnvironment<QCoreApplication>);
} // namespace ExperimentTestApp

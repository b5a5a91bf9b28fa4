// One QCoreApplication for the whole test executable: the GUI thread is the test's main thread.
#include "Testing/QtAppEnvironment.h"

#include <QCoreApplication>

namespace ExportTestApp {
const auto* const g_environment =
    ::testing::AddGlobalTestEnvironment(new Qyr::Testing::QtAppEnvironment<QCoreApplication>);
} // namespace ExportTestApp

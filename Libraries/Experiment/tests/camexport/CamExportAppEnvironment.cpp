// One QCoreApplication for the whole test executable: the GUI thread is the test's main thread,
// where the views and the export rendering's thread hand-over run.
#include "Testing/QtAppEnvironment.h"

#include <QCoreApplication>

namespace CamExportTestApp {
const auto* const g_environment =
    ::testing::AddGlobalTestEnvironment(new Qyr::Testing::QtAppEnvironment<QCoreApplication>);
} // namespace CamExportTestApp

// One QGuiApplication for the whole test executable (the image export renders with a real
// off-screen surface): the GUI thread is the test's main thread, where the views and the export
// rendering's thread hand-over run.
#include "Testing/QtAppEnvironment.h"

#include <QGuiApplication>

namespace CamExportTestApp {
const auto* const g_environment =
    ::testing::AddGlobalTestEnvironment(new Qyr::Testing::QtAppEnvironment<QGuiApplication>);
} // namespace CamExportTestApp

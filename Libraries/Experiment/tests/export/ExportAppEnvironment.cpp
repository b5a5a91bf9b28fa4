// One QGuiApplication for the whole test executable (rendered exports draw on a real off-screen
// surface): the GUI thread is the test's main thread, where the export-all views receive their
// calls and the rendering's thread hand-over runs.
#include "Testing/QtAppEnvironment.h"

#include <QGuiApplication>

namespace ExportTestApp {
const auto* const g_environment =
    ::testing::AddGlobalTestEnvironment(new Qyr::Testing::QtAppEnvironment<QGuiApplication>);
} // namespace ExportTestApp

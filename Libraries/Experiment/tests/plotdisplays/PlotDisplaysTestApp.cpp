// One QCoreApplication for the plot-display tests: the test's main thread is the GUI thread,
// where the recording views receive their calls.
#include "Testing/QtAppEnvironment.h"

#include <QCoreApplication>

namespace PlotDisplaysTestApp {
const auto* const g_environment =
    ::testing::AddGlobalTestEnvironment(new Qyr::Testing::QtAppEnvironment<QCoreApplication>);
} // namespace PlotDisplaysTestApp

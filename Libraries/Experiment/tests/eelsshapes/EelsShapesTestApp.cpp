// One QCoreApplication for the whole executable: the test's main thread is the GUI thread, where
// the spectra's presenters deliver their queued calls.
#include "Testing/QtAppEnvironment.h"

#include <QCoreApplication>

namespace EelsShapesTestApp {
const auto* const g_environment =
    ::testing::AddGlobalTestEnvironment(new Qyr::Testing::QtAppEnvironment<QCoreApplication>);
} // namespace EelsShapesTestApp

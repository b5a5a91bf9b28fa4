// One QCoreApplication for the binding tests: the test's main thread is the GUI thread where the
// views receive their calls.
#include "Testing/QtAppEnvironment.h"

#include <QCoreApplication>

namespace BindingsTestApp {
const auto* const g_environment =
    ::testing::AddGlobalTestEnvironment(new Qyr::Testing::QtAppEnvironment<QCoreApplication>);
} // namespace BindingsTestApp

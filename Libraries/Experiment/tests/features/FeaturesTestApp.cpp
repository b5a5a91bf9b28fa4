// One QCoreApplication for the whole executable: the test's main thread is the GUI thread, where
// the views receive the models' queued calls.
#include "Testing/QtAppEnvironment.h"

#include <QCoreApplication>

namespace FeaturesTestApp {
const auto* const g_environment =
    ::testing::AddGlobalTestEnvironment(new Qyr::Testing::QtAppEnvironment<QCoreApplication>);
} // namespace FeaturesTestApp

// One QCoreApplication for the whole test executable: displays and their presenters post to the
// GUI thread, which is the test's main thread.
#include "Testing/QtAppEnvironment.h"

#include <QCoreApplication>

#include <gtest/gtest.h>

namespace StemDpcTestApp {

const auto* const g_environment =
    ::testing::AddGlobalTestEnvironment(new Qyr::Testing::QtAppEnvironment<QCoreApplication>);

} // namespace StemDpcTestApp

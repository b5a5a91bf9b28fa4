#pragma once
// Statements of the thread code expects to run on. A violated expectation is logged as a warning
// on the "Common" channel; nothing is thrown, and the results let callers assert on their own.

#include "CommonExport.h"

#include <thread>

namespace Qyr::Oskel::Threading {

class BackgroundWorker;

// Needs the Qt application object.
COMMON_EXPORT void AssertMainThread();
COMMON_EXPORT bool IsOnThread(const BackgroundWorker& worker);
COMMON_EXPORT bool IsOnThread(std::thread::id id);
COMMON_EXPORT bool IsNotOnThread(const BackgroundWorker& worker);
COMMON_EXPORT bool IsNotOnThread(std::thread::id id);

} // namespace Qyr::Oskel::Threading

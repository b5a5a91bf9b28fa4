#pragma once
// The library's logging category: debug-level messages of reading and applying themes.

#include <QLoggingCategory>

Q_DECLARE_LOGGING_CATEGORY(paletraLog)

/*
 * Defines the log category under the name that filter rules match.
 */
#include "PaletraLogging.h"

Q_LOGGING_CATEGORY(paletraLog, "ynk.paletra")

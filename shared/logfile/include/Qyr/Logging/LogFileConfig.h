#pragma once
// Build-time form of the log-file library. Each deliverable builds the library in (CMake function
// qyr_logfile_library in this folder's CMakeLists.txt), which defines:
//   QYR_LOGFILE_NONSHAREABLE  1: NonShareableTextLogWriter is present (Ledgerly)
//   QYR_LOGFILE_REGISTRY      1: registry configuration and FilteredTextLogWriter (Ledgerly, Keelson)
//   QYR_LOGFILE_REDUCED       1: Common's form: global mutex name, rotation never reports failure
// and QYR_LOGFILE_API, the deliverable's export attribute for the library's classes (empty: the
// classes stay inside the deliverable).

#ifndef QYR_LOGFILE_NONSHAREABLE
#define QYR_LOGFILE_NONSHAREABLE 1
#endif
#ifndef QYR_LOGFILE_REGISTRY
#define QYR_LOGFILE_REGISTRY 1
#endif
#ifndef QYR_LOGFILE_REDUCED
#define QYR_LOGFILE_REDUCED 0
#endif
#ifndef QYR_LOGFILE_API
#define QYR_LOGFILE_API
#endif

#pragma once
// The Win32 stand-in's umbrella header: the Windows names the system's code calls, on Linux.
// Each area of the stand-in has its own header; add it here when it is written.

#include "windef.h"
#include "errhandlingapi.h"
#include "debugapi.h"
#include "winerror.h"
#include "sysmessage.h"
#include "processthreadsapi.h"
#include "profileapi.h"
#include "winbase.h"
#include "handleapi.h"
#include "synchapi.h"
#include "securitybaseapi.h"
#include "namespaceapi.h"
#include "winreg.h"
#include "fileapi.h"
#include "libloaderapi.h"
#include "processenv.h"
#include "excpt.h"
#include "dbghelp.h"
#include "tlhelp32.h"
#include "winuser.h"

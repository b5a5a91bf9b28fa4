#pragma once
// OLE: the COM library and Automation, with OleInitialize (a single-threaded apartment).

#include "objbase.h"
#include "oleauto.h"

HRESULT OleInitialize(LPVOID pvReserved);
void OleUninitialize();

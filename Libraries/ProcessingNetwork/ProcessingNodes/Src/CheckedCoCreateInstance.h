#pragma once
// Qyr::CheckedCoCreateInstance: creates a COM object by class id as interface I; a failure raises
// Qyr::HResultException whose description is "CoCreateInstance({CLASS-ID})". One body, in the COM
// error support's call helpers.

#include "ComErrors/ComCallHelpers.h"

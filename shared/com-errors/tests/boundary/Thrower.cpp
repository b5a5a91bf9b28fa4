// A deliverable-like shared library with its own copy of the COM error support, built with the
// second form of HResultException::what and hidden visibility; only these functions are exported.
#include "ComErrors/ExceptionTranslator.h"

#define THROWER_EXPORT __attribute__((visibility("default")))

extern "C" THROWER_EXPORT void ThrowHResultFromLibrary()
{
    throw Qyr::HResultException(E_FAIL, L"Library", L"Thrown inside the library");
}

extern "C" THROWER_EXPORT void ThrowWin32FromLibrary()
{
    throw Qyr::win32_error("Library call", ERROR_ACCESS_DENIED);
}

// The library's own COM border: translates with its own chain.
extern "C" THROWER_EXPORT HRESULT CallIntoLibrary(void (*f)())
{
    try {
        f();
        return S_OK;
    } catch (...) {
        return Qyr::ExceptionToErrorInfo();
    }
}

#undef THROWER_EXPORT

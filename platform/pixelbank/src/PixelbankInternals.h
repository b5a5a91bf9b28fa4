#pragma once
// What the sources of the raw-image library share: the error helper, the class creators and the
// type library. The classes the library registers are listed once, in Registration.cpp.

#include "pixelbank/Pixelbank.h"

#include <comstandin.h>
#include <comtypelib.h>

namespace PixelbankStandIn::detail {

// Sets the thread's error information (source "Pixelbank") and returns hr.
HRESULT PixelbankError(HRESULT hr, const wchar_t* text);

// Creators for the class registry: a new object answering iid.
HRESULT CreateRawImageFormatObject(REFIID iid, void** ppv);
HRESULT CreateRawImageFactoryObject(REFIID iid, void** ppv);

// The interfaces of the type library Pixelbank 1.0, in the order the library lists them.
std::vector<ComStandIn::TypeDescription> RawImageTypes();

} // namespace PixelbankStandIn::detail

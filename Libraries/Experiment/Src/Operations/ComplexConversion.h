#pragma once
// The complex-conversion filter's code for a complex rendering mode, shared by the operations
// that put that filter in front of their own: 0 (modulus) → 2, 1 (real part) → 0, 2 (phase) → 1.

#include "Types/ComplexRenderingMode.h"

namespace Qyr::Oskel::DataModel {

// Another mode throws the application's Error "Complex rendering mode is unknown." carrying the
// caller's function, source file and line as its throw location.
unsigned long ComplexConversionCode(Types::ComplexRenderingMode mode, const char* sourceFile, const char* function,
                                    int line);

} // namespace Qyr::Oskel::DataModel

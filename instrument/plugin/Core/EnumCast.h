#pragma once
// The verified cast between the plug-in's and the server's enumerations (the shared checked cast):
// a value inside the pair's range keeps its number, any other raises enum_cast_exception<From, To>.
// Each device issue specialises EnumCastRange for the pairs it casts.

#include <Qyr/EnumCast.h>

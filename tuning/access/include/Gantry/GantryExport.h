#pragma once
// What Gantry exports carries GANTRY_EXPORT; everything else stays inside the library.
#define GANTRY_EXPORT __attribute__((visibility("default")))

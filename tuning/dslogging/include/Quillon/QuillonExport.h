#pragma once
// What Quillon exports carries QUILLON_EXPORT; everything else stays inside the library.
#define QUILLON_EXPORT __attribute__((visibility("default")))

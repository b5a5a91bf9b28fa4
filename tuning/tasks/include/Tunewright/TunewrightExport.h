#pragma once
// What the Tunewright plug-in exports carries TUNEWRIGHT_EXPORT; everything else stays inside.
#define TUNEWRIGHT_EXPORT __attribute__((visibility("default")))

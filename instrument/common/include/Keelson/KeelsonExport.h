#pragma once
// What Keelson exports carries KEELSON_EXPORT; everything else stays inside the library.
#define KEELSON_EXPORT __attribute__((visibility("default")))
// Classes defined inline in Keelson's headers that several deliverables throw and catch: their
// type information must be one across libraries, so they are always visible.
#define KELVO_SHARED_TYPE __attribute__((visibility("default")))

#pragma once
// What Ledgerly exports carries LEDGERLY_EXPORT; everything else stays inside the library.
#define LEDGERLY_EXPORT __attribute__((visibility("default")))

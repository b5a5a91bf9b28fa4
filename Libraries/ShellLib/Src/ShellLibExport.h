#pragma once
// Marks what Hullmod (the shell library) exports. Everything else has hidden visibility.
#define SHELLLIB_EXPORT __attribute__((visibility("default")))

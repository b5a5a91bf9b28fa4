#pragma once
// Marks what Paletra exports. Everything else in the library has hidden visibility.
#define PALETRA_EXPORT __attribute__((visibility("default")))

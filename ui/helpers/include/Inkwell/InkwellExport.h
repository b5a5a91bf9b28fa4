#pragma once
// Marks what Inkwell exports. Everything else in the library has hidden visibility.
#define INKWELL_EXPORT __attribute__((visibility("default")))

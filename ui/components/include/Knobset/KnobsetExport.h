#pragma once
// Marks what Knobset exports. Everything else in the library has hidden visibility.
#define KNOBSET_EXPORT __attribute__((visibility("default")))

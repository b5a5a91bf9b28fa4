#pragma once
// Marks what the Experiment library exports. Everything else in the library has hidden visibility.
#define EXPERIMENT_EXPORT __attribute__((visibility("default")))

#pragma once
// Marks what Common exports. Everything else in the library has hidden visibility.
#define COMMON_EXPORT __attribute__((visibility("default")))

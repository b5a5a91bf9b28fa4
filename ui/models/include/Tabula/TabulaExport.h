#pragma once
// Marks what Tabula exports. Everything else in the library has hidden visibility.
#define TABULA_EXPORT __attribute__((visibility("default")))

#pragma once
// Marks what the display library's stand-in exports; everything else has hidden visibility.
#define WIDGETS_EXPORT __attribute__((visibility("default")))

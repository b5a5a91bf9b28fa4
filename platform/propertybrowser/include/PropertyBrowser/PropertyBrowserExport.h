#pragma once
// Marks what the property browser exports; everything else has hidden visibility.
#define PROPERTYBROWSER_EXPORT __attribute__((visibility("default")))

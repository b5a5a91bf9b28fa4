#pragma once
// MinimizedScrollBarVertical is declared beside MinimizedScrollBar.
#include "Knobset/MinimizedScrollBar.h"

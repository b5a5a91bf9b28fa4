#pragma once
// MinimizedScrollBarHorizontal is declared beside MinimizedScrollBar.
#include "Knobset/MinimizedScrollBar.h"

#pragma once
// ButtonTertiary is declared beside ButtonPriority.
#include "Knobset/ButtonPriority.h"

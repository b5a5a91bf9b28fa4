#pragma once
// ButtonPrimary is declared beside ButtonPriority.
#include "Knobset/ButtonPriority.h"

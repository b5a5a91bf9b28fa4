#pragma once
// ButtonSecondary is declared beside ButtonPriority.
#include "Knobset/ButtonPriority.h"

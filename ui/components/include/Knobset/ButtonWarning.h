#pragma once
// ButtonWarning is declared beside ButtonStatus.
#include "Knobset/ButtonStatus.h"

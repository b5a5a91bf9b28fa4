#pragma once
// ButtonConfig is declared beside ButtonStatus.
#include "Knobset/ButtonStatus.h"

#pragma once
// ButtonInfo is declared beside ButtonStatus.
#include "Knobset/ButtonStatus.h"

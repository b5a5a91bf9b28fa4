#pragma once
// ButtonDanger is declared beside ButtonStatus.
#include "Knobset/ButtonStatus.h"

#pragma once
// ButtonSuccess is declared beside ButtonStatus.
#include "Knobset/ButtonStatus.h"

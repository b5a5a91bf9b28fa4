#pragma once
// ToolButtonCircular is declared beside PushButtonCircular.
#include "Knobset/PushButtonCircular.h"

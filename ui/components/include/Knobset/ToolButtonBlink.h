#pragma once
// ToolButtonBlink is declared beside PushButtonBlink.
#include "Knobset/PushButtonBlink.h"

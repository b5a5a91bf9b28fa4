#pragma once
// ToolButtonHighlighted is declared beside PushButtonHighlighted.
#include "Knobset/PushButtonHighlighted.h"

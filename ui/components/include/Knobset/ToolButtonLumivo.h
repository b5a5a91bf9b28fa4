#pragma once
// ToolButtonLumivo is declared beside PushButtonLumivo.
#include "Knobset/PushButtonLumivo.h"

#pragma once
// TabBarStretched is declared beside TabWidgetStretched.
#include "Knobset/TabWidgetStretched.h"

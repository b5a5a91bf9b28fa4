#pragma once
// The processing window is declared beside the acquisition window.
#include "AcquisitionWindow.h"

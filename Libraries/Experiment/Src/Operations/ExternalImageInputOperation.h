#pragma once
// ExternalImageInputOperation and its context are declared with the camera input operation; this
// header gives them under their own name.

#include "Operations/CameraInputOperation.h"

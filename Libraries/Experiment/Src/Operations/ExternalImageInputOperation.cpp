// The external-image input operation is defined with the camera input operation
// (CameraInputOperation.cpp); this unit only checks that its own header stands alone.
#include "Operations/ExternalImageInputOperation.h"

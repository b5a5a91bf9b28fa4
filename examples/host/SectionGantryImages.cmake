# Gantry's image path: a simulated camera frame with complete metadata through a pipeline source
# into an image sink made by the access factory. The metadata writer of Gantry's tests fills it.
list(APPEND QYR_HOST_LIBS Gantry gantry_test_support platform_pipeline platform_metadata platform_pixelbank)

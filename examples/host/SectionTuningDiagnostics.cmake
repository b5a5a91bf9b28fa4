# The tuning tasks' image measures and diagnostics run folder (Tunewright), on the raw-image
# library's images and files.
list(APPEND QYR_HOST_LIBS Tunewright_objects PrismoConfigurationBase Ledgerly platform_pixelbank)

# The instrument platform's common library: logging from the registry, the simulator
# configuration, image loading and dewarping, the instrument server's version.
list(APPEND QYR_HOST_LIBS Keelson com_errors platform_pixelbank platform_win32_testing)

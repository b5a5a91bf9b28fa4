# The update section runs an update check and an installer download against a loopback HTTPS
# server (Hullmod, the download stand-in and its test server).
find_package(Qt5 5.15 REQUIRED COMPONENTS Core Widgets)
list(APPEND QYR_HOST_LIBS Hullmod platform_urlmon platform_urlmon_testing Qt5::Widgets)

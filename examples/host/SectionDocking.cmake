# The docking area section: the shell library's tool-window manager, offscreen.
find_package(Qt5 5.15 REQUIRED COMPONENTS Widgets)
list(APPEND QYR_HOST_LIBS Hullmod Qt5::Widgets)

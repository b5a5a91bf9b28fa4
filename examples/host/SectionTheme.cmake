# The theme section lists the theme repository beside the host and applies Dusk (Paletra). The host
# depends on the assembled themes.
list(APPEND QYR_HOST_LIBS Paletra)
list(APPEND QYR_HOST_DEPENDS paletra_themes)

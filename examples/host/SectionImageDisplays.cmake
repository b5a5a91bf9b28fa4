# The image-displays section: a simulated image through a display group in an image display, areas
# drawn through a recording view, and two element maps in multi-image groups sharing their colours.
list(APPEND QYR_HOST_LIBS Experiment Platform::Widgets Platform::FiltersGl platform_pipeline metadata_com com_errors)

# The spectrum-imaging section: the spectrum-imaging feature over the simulated STEM acquisition's
# EDS and EELS spectrum-imaging detectors, its maps, component mode, export names, and a rebuild
# from a record whose cubes went through a store.
list(APPEND QYR_HOST_LIBS Experiment Platform::HostSimulation platform_pipeline platform_filters com_errors)

# The drift-dpc section: drift-corrected integration of a simulated drifting series, then the
# segmented-STEM differences, DPC and surface reconstruction of a simulated segment acquisition.
list(APPEND QYR_HOST_LIBS Experiment platform_pipeline platform_filters platform_specimen Platform::HostSimulation com_errors)

# The stem-dpc section: the segmented STEM feature over a simulated four-segment acquisition, its
# reconfiguration, a DPC feature from a STEM feature's menu, and drift compensation.
list(APPEND QYR_HOST_LIBS Experiment platform_pipeline platform_filters platform_specimen Platform::HostSimulation metadata_com com_errors)

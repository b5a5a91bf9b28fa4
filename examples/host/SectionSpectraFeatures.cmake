# The spectra-features section: a live segmented EDS spectrum from the simulated single-spectrum
# acquisition, summed over two of four segments by the EDS feature.
list(APPEND QYR_HOST_LIBS Experiment Platform::HostSimulation platform_pipeline com_errors)

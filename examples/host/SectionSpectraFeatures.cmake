# The spectra-features section: a live segmented EDS spectrum from the simulated single-spectrum
# acquisition, summed over two of four segments by the EDS feature, and a colour-mix profile across
# the live spectrum image of the spectrum-imaging section (HostSpectrumImaging.h) and two integration
# rectangles on it, and a spectrum profile across it, stored, restored and given two points.
list(APPEND QYR_HOST_LIBS Experiment Platform::HostSimulation platform_pipeline com_errors)

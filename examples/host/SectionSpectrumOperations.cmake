# The spectrum-operations section: a synthetic four-segment EDS event stream becomes a spectrum
# image through the cube selection (a frame range and three segments), is compared with a cube
# rebuilt from the events, smoothed by the spectral filter with its progress, and the segment
# spectra written through spectrum input blocklets make the segment check warn of the shadowed
# segment.
list(APPEND QYR_HOST_LIBS Experiment platform_pipeline Platform::Spectral platform_filters metadata_com com_errors)

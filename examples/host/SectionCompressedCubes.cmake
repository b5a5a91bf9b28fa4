# The compressed-cubes section decodes an EDS event stream into a compressed spectrum image,
# writes and reads it as a ccube file, and reads the same events through the spectral library's
# compressed images on the native and the region path.
list(APPEND QYR_HOST_LIBS Experiment imaging_spectrum imaging_thread Platform::Spectral Platform::Metadata
     Platform::Win32)

# The spectrum-files section writes one spectrum image as TSF, SER, FRS, a Lispix pair and a bcf
# through the export library's stand-in, and one spot spectrum as EMSA/MAS and MPS.
list(APPEND QYR_HOST_LIBS imaging_spectrum Platform::BrukerReader Platform::Win32)
list(APPEND QYR_HOST_DEPENDS platform_bruker)

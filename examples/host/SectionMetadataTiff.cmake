# The metadata-and-TIFF section writes a 16-bit image with its metadata record as TIFF and reads
# it back (Common).
list(APPEND QYR_HOST_LIBS Common)

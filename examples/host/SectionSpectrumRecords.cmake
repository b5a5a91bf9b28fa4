# The spectrum-records section archives a spectrum header, reads it back, and compresses a
# synthetic sparse spectrum image with the zero-run code on a thread pool.
list(APPEND QYR_HOST_LIBS imaging_spectrum imaging_thread)

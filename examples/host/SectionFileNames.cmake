# The file-names section builds two automatic file names in a scratch folder, writes a CSV of
# two plot series and reads an exported TIFF back (Common; the raw-image stand-in registers the
# image-file factory that Common reaches through CoCreateInstance).
list(APPEND QYR_HOST_LIBS Common platform_pixelbank)

# TIFF export and reading over Debian's libtiff. Linked publicly so that users (and the tests)
# can look at the files with libtiff itself; Common's public headers only forward-declare TIFF.
find_package(TIFF REQUIRED)
target_link_libraries(Common PUBLIC TIFF::TIFF)
# Reading through the raw-image library's image-file factory: its interface declarations only
# (the library is reached through CoCreateInstance and never linked). Private, so that Common's
# users do not all see them; code that includes DisplayBuffers/ConstRawImage.h links
# platform_pixelbank_headers (or the stand-in) itself.
target_link_libraries(Common PRIVATE platform_pixelbank_headers)
# Its tests read through the stand-in of the library.
set(COMMON_TEST_LIBS_ImageIO platform_pixelbank)

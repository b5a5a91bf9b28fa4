# TIFF export and reading over Debian's libtiff. Linked publicly so that users (and the tests)
# can look at the files with libtiff itself; Common's public headers only forward-declare TIFF.
find_package(TIFF REQUIRED)
target_link_libraries(Common PUBLIC TIFF::TIFF)
# Reading through the raw-image library's image-file factory: its interface declarations only
# (the library is reached through CoCreateInstance and never linked).
target_include_directories(Common PUBLIC "${CMAKE_SOURCE_DIR}/platform/pixelbank/include")
# Its tests read through the stand-in of the library.
set(COMMON_TEST_LIBS_ImageIO platform_pixelbank)

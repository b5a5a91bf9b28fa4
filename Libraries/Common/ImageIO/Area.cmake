# TIFF export and reading over Debian's libtiff. Linked publicly so that users (and the tests)
# can look at the files with libtiff itself; Common's public headers only forward-declare TIFF.
find_package(TIFF REQUIRED)
target_link_libraries(Common PUBLIC TIFF::TIFF)

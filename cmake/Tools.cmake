# Libraries of the command-line programs. OpenImageIO is found through pkg-config: Debian's
# CMake package for it names OpenCV include folders that exist only with OpenCV installed.
find_package(PkgConfig REQUIRED)
pkg_check_modules(OpenImageIO REQUIRED IMPORTED_TARGET OpenImageIO)
add_library(vextrel_oiio INTERFACE)
target_link_libraries(vextrel_oiio INTERFACE PkgConfig::OpenImageIO)
find_package(CLI11 REQUIRED)

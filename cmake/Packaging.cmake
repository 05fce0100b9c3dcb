# The Debian package of a Linux build (`cpack` in the build folder, as scripts/package.sh does):
# vextrel-render and vextrel-preview in /usr/bin and the bundle in /usr/OFX/Plugins, its version the project's.
# The Windows installer is made from the win64 build by scripts/package.sh with wixl
# (cmake/windows/Vextrel.wxs).
if(WIN32)
  return()
endif()

if(VEXTREL_BUILD_TOOLS)
  install(TARGETS vextrel-render vextrel-preview RUNTIME DESTINATION bin)
endif()

set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME vextrel)
set(CPACK_PACKAGE_VENDOR Quillmoor)
set(CPACK_PACKAGE_CONTACT "Quillmoor <vextrel@quillmoor.invalid>")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY
    "OpenFX effect that tracks coloured objects and draws a motion-graphics overlay")
set(CPACK_PACKAGE_DESCRIPTION
    "Vextrel finds objects of a chosen colour in each frame, tracks them from frame to frame\n\
and draws connecting lines, node shapes and labels over them. The package holds the OpenFX\n\
bundle, in the standard folder where OpenFX hosts look, vextrel-render, which renders\n\
images, sequences and movies through it from the command line, and vextrel-preview, which\n\
serves a page to tune its parameters on a clip in a browser.")
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION graphics)
# Depends: from the libraries the bundle and the program link, by dpkg-shlibdeps.
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
# The bundle renders on whatever OpenCL driver the machine has (pocl on the CPU otherwise);
# movie output runs the ffmpeg program.
set(CPACK_DEBIAN_PACKAGE_RECOMMENDS "pocl-opencl-icd | opencl-icd, ffmpeg")
# The bundle's destination is absolute (/usr/OFX/Plugins) in a build with the default prefix:
# installing through DESTDIR puts it into the package instead of onto this machine.
set(CPACK_SET_DESTDIR ON)
set(CPACK_INSTALL_PREFIX /usr)
# cpack (and the install target) install what is built without building everything first, tests
# and benchmarks included: scripts/package.sh builds the targets the package holds.
set(CMAKE_SKIP_INSTALL_ALL_DEPENDENCY ON)
include(CPack)

# OpenCL for a Windows build: the Khronos headers of the build machine and import libraries of
# the system's OpenCL.dll, made at build time from short definition files, since MinGW-w64
# ships none. Defines OpenCL::OpenCL (what the plug-in may call: cmake/windows/OpenCL.def),
# which find_package(OpenCL) then reports as found, and vextrel_opencl_host (what our host
# calls: cmake/windows/OpenCLHost.def).
include_guard(GLOBAL)

if(NOT CMAKE_DLLTOOL)
  message(FATAL_ERROR "A Windows build needs dlltool (CMAKE_DLLTOOL), e.g. from "
                      "cmake/toolchains/mingw-w64-x86_64.cmake")
endif()

# The headers folder may hold nothing but CL/: the rest of /usr/include is glibc's and would
# break the build.
find_path(VEXTREL_OPENCL_HEADERS CL/cl.h PATHS /usr/include NO_CMAKE_FIND_ROOT_PATH REQUIRED)
set(opencl_dir ${CMAKE_BINARY_DIR}/opencl)
file(MAKE_DIRECTORY ${opencl_dir}/include)
file(CREATE_LINK ${VEXTREL_OPENCL_HEADERS}/CL ${opencl_dir}/include/CL SYMBOLIC)

# vextrel_opencl_imports(<target> <def file>): an interface target with the headers and the
# import library of the functions <def file> lists.
function(vextrel_opencl_imports target def)
  set(library ${opencl_dir}/lib${target}.a)
  add_custom_command(OUTPUT ${library}
    COMMAND ${CMAKE_DLLTOOL} -d ${def} -l ${library} -D OpenCL.dll
    DEPENDS ${def}
    COMMENT "Import library of OpenCL.dll from ${def}"
    VERBATIM)
  add_custom_target(${target}_import_library DEPENDS ${library})
  add_library(${target} INTERFACE)
  target_include_directories(${target} SYSTEM INTERFACE ${opencl_dir}/include)
  target_link_libraries(${target} INTERFACE ${library})
  add_dependencies(${target} ${target}_import_library)
endfunction()

vextrel_opencl_imports(vextrel_opencl ${CMAKE_CURRENT_LIST_DIR}/windows/OpenCL.def)
add_library(OpenCL::OpenCL ALIAS vextrel_opencl)
set(OpenCL_INCLUDE_DIR ${opencl_dir}/include CACHE INTERNAL "OpenCL headers (Windows build)")
set(OpenCL_LIBRARY ${opencl_dir}/libvextrel_opencl.a CACHE INTERNAL
    "OpenCL.dll import library (Windows build)")
vextrel_opencl_imports(vextrel_opencl_host ${CMAKE_CURRENT_LIST_DIR}/windows/OpenCLHost.def)

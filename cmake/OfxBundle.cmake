include_guard(GLOBAL)

# vextrel_add_ofx_bundle(<target> NAME <name> DIR <folder> <sources>...)
#
# An OpenFX plug-in module built as a standard bundle, <folder>/<name>.ofx.bundle/Contents/
# <architecture>/<name>.ofx, exporting only OfxGetNumberOfPlugins and OfxGetPlugin (from the
# support layer, linked by the caller). Everything else is hidden; on ELF a version script also
# keeps the static libraries' symbols local. A Win64 (MinGW) build needs only its architecture
# folder here; the export attribute (src/ofx/Export.h) follows the compiler.
function(vextrel_add_ofx_bundle target)
  cmake_parse_arguments(ARG "" "NAME;DIR" "" ${ARGN})
  if(WIN32)
    set(architecture Win64)
  else()
    set(architecture Linux-x86-64)
  endif()
  add_library(${target} MODULE ${ARG_UNPARSED_ARGUMENTS})
  target_link_libraries(${target} PRIVATE vextrel_build)
  set_target_properties(${target} PROPERTIES
    OUTPUT_NAME ${ARG_NAME}
    PREFIX ""
    SUFFIX ".ofx"
    LIBRARY_OUTPUT_DIRECTORY ${ARG_DIR}/${ARG_NAME}.ofx.bundle/Contents/${architecture}
    CXX_VISIBILITY_PRESET hidden
    VISIBILITY_INLINES_HIDDEN ON)
  if(NOT WIN32)
    # The exports live in a static library, so the linker is told to pull them in.
    set(exports_map ${PROJECT_SOURCE_DIR}/src/ofx/Exports.map)
    target_link_options(${target} PRIVATE
      LINKER:--undefined=OfxGetNumberOfPlugins
      LINKER:--undefined=OfxGetPlugin
      LINKER:--version-script=${exports_map})
    # clang leaves the sanitizer runtime to the program that loads the module.
    if(NOT (VEXTREL_SANITIZE AND CMAKE_CXX_COMPILER_ID MATCHES "Clang"))
      target_link_options(${target} PRIVATE LINKER:--no-undefined)
    endif()
    set_property(TARGET ${target} APPEND PROPERTY LINK_DEPENDS ${exports_map})
  endif()
endfunction()

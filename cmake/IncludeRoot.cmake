include_guard(GLOBAL)

# vextrel_include_root(<target> <folder>): <target> offers the headers of <folder> as
# "<name of folder>/Header.h", and no other folder. Each target gets a root of its own in the
# build tree holding one link to its folder, so a file can include only the folders of the
# targets it links: an include that crosses the layers the wrong way does not compile.
function(vextrel_include_root target folder)
  get_filename_component(name ${folder} NAME)
  set(root ${CMAKE_BINARY_DIR}/include-roots/${name})
  file(MAKE_DIRECTORY ${root})
  file(CREATE_LINK ${folder} ${root}/${name} SYMBOLIC)
  get_target_property(type ${target} TYPE)
  if(type STREQUAL "INTERFACE_LIBRARY")
    target_include_directories(${target} INTERFACE ${root})
  else()
    target_include_directories(${target} PUBLIC ${root})
  endif()
endfunction()

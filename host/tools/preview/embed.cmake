# Writes OUT, a C++ file defining rendercli::pageFiles() with the page files of DIR as text.
set(names index.html page.css page.js)
set(paths / /page.css /page.js)
set(types text/html text/css text/javascript)
set(body "")
foreach(name path type IN ZIP_LISTS names paths types)
  file(READ ${DIR}/${name} text)
  string(FIND "${text}" ")vxpage\"" clash)
  if(NOT clash EQUAL -1)
    message(FATAL_ERROR "${name} holds the raw string delimiter")
  endif()
  string(APPEND body "    {\"${path}\", \"${type}; charset=utf-8\", R\"vxpage(${text})vxpage\"},\n")
endforeach()
file(WRITE ${OUT} "// Generated from host/tools/preview by embed.cmake.\n#include \"PreviewPage.h\"\n\n"
  "namespace rendercli {\n\nstd::span<const PageFile> pageFiles() {\n"
  "    static const PageFile files[] = {\n${body}    };\n    return files;\n}\n\n"
  "} // namespace rendercli\n")

# Every target links vextrel_build: the warnings (errors with VEXTREL_WERROR, which CI turns
# on), exact floating point (no contraction into FMA, no fast math) and the sanitizers of the
# preset.
option(VEXTREL_WERROR "Treat compiler warnings as errors" OFF)

add_library(vextrel_build INTERFACE)
target_compile_options(vextrel_build INTERFACE
  -Wall -Wextra -Wpedantic -Wshadow -Wconversion -Wno-sign-conversion
  -ffp-contract=off -fno-fast-math)
if(VEXTREL_WERROR)
  target_compile_options(vextrel_build INTERFACE -Werror)
endif()

if(VEXTREL_SANITIZE)
  target_compile_options(vextrel_build INTERFACE
    -fsanitize=${VEXTREL_SANITIZE} -fno-omit-frame-pointer -fno-sanitize-recover=all)
  target_link_options(vextrel_build INTERFACE -fsanitize=${VEXTREL_SANITIZE})
endif()

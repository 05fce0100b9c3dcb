# Every target links vextrel_build: warnings as errors, exact floating point
# (no contraction into FMA, no fast math) and the sanitizers of the preset.
add_library(vextrel_build INTERFACE)
target_compile_options(vextrel_build INTERFACE
  -Wall -Wextra -Wpedantic -Wshadow -Wconversion -Wno-sign-conversion -Werror
  -ffp-contract=off -fno-fast-math)

if(VEXTREL_SANITIZE)
  target_compile_options(vextrel_build INTERFACE
    -fsanitize=${VEXTREL_SANITIZE} -fno-omit-frame-pointer -fno-sanitize-recover=all)
  target_link_options(vextrel_build INTERFACE -fsanitize=${VEXTREL_SANITIZE})
endif()

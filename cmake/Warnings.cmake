# Project-wide compile flags, applied through the interface target tolvane_options.
add_library(tolvane_options INTERFACE)
target_compile_options(tolvane_options INTERFACE -Wall -Wextra -Wpedantic -Wno-missing-field-initializers)
if(TOLVANE_WERROR)
  target_compile_options(tolvane_options INTERFACE -Werror)
endif()
if(TOLVANE_SANITIZE)
  # No vptr check: the web engine is not instrumented, and its JavaScript runtime's shutdown trips a
  # false "invalid vptr" report that -fno-sanitize-recover would make fatal.
  target_compile_options(tolvane_options INTERFACE -fsanitize=address,undefined -fno-sanitize=vptr -fno-omit-frame-pointer -fno-sanitize-recover=undefined)
  target_link_options(tolvane_options INTERFACE -fsanitize=address,undefined)
endif()
target_include_directories(tolvane_options INTERFACE ${CMAKE_SOURCE_DIR}/src ${CMAKE_BINARY_DIR}/generated)

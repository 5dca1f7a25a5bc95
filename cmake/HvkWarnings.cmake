# Warnings as errors in our own sources, with either compiler
# (TARVEX_WERROR; tools/build.sh turns it on). JUCE's sources, compiled into
# hvk_juce and the plug-in targets, keep theirs as warnings: a newer compiler
# must not stop a build over code we do not own.
option(TARVEX_WERROR "Treat warnings in Tarvex's own sources as errors" OFF)

# hvk_warnings_as_errors(<targets...>): -Wall -Wextra on every target with
# sources of this tree (a target's own options come before those its
# libraries bring, so JUCE's recommended set still has the last word where a
# target takes it), and -Werror on those sources (generated files in the
# build folder excluded).
function(hvk_warnings_as_errors)
  foreach(target ${ARGN})
    if(NOT TARGET ${target})
      continue()
    endif()
    get_target_property(imported ${target} IMPORTED)
    get_target_property(type ${target} TYPE)
    if(imported OR type STREQUAL "INTERFACE_LIBRARY" OR type STREQUAL "UTILITY")
      continue()
    endif()
    get_target_property(sources ${target} SOURCES)
    get_target_property(directory ${target} SOURCE_DIR)
    set(has_own FALSE)
    foreach(source ${sources})
      if(source MATCHES "\\$<" OR NOT source MATCHES "\\.(c|cc|cpp|mm)$")
        continue()
      endif()
      cmake_path(ABSOLUTE_PATH source BASE_DIRECTORY ${directory} NORMALIZE OUTPUT_VARIABLE path)
      cmake_path(IS_PREFIX PROJECT_SOURCE_DIR ${path} NORMALIZE own)
      cmake_path(IS_PREFIX PROJECT_BINARY_DIR ${path} NORMALIZE generated)
      if(NOT own OR generated)
        continue()
      endif()
      set(has_own TRUE)
      if(NOT TARVEX_WERROR)
        continue()
      endif()
      get_property(options SOURCE ${path} TARGET_DIRECTORY ${target} PROPERTY COMPILE_OPTIONS)
      if(NOT "-Werror" IN_LIST options)
        set_property(SOURCE ${path} TARGET_DIRECTORY ${target} APPEND PROPERTY COMPILE_OPTIONS -Werror)
      endif()
    endforeach()
    get_target_property(target_options ${target} COMPILE_OPTIONS)
    if(has_own AND NOT "-Wall" IN_LIST target_options)
      target_compile_options(${target} PRIVATE -Wall -Wextra)
    endif()
  endforeach()
endfunction()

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
  hvk_compiled_targets(targets ${ARGN})
  foreach(target ${targets})
    hvk_tree_sources(${target} paths all)
    if(NOT paths)
      continue()
    endif()
    if(TARVEX_WERROR)
      foreach(path ${paths})
        get_property(options SOURCE ${path} TARGET_DIRECTORY ${target} PROPERTY COMPILE_OPTIONS)
        if(NOT "-Werror" IN_LIST options)
          set_property(SOURCE ${path} TARGET_DIRECTORY ${target} APPEND PROPERTY COMPILE_OPTIONS -Werror)
        endif()
      endforeach()
    endif()
    get_target_property(target_options ${target} COMPILE_OPTIONS)
    if(NOT "-Wall" IN_LIST target_options)
      target_compile_options(${target} PRIVATE -Wall -Wextra)
    endif()
  endforeach()
endfunction()

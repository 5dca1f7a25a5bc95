# The walks over the tree's targets share these two filters.

# hvk_compiled_targets(<variable> <targets...>): those of the targets that
# compile sources here (not imported, not interface or utility targets).
function(hvk_compiled_targets variable)
  set(kept "")
  foreach(target ${ARGN})
    if(NOT TARGET ${target})
      continue()
    endif()
    get_target_property(imported ${target} IMPORTED)
    get_target_property(type ${target} TYPE)
    if(NOT imported AND type MATCHES "^(STATIC_LIBRARY|OBJECT_LIBRARY|SHARED_LIBRARY|MODULE_LIBRARY|EXECUTABLE)$")
      list(APPEND kept ${target})
    endif()
  endforeach()
  set(${variable} ${kept} PARENT_SCOPE)
endfunction()

# hvk_tree_sources(<target> <variable> <all-variable>): the target's C and C++
# sources of this tree, as absolute paths, generated ones (in the build
# folder) left out; <all-variable> is FALSE when it has others (JUCE's module
# sources, generated files, C and C++ sources named by generator expressions).
function(hvk_tree_sources target variable all_variable)
  get_target_property(sources ${target} SOURCES)
  get_target_property(directory ${target} SOURCE_DIR)
  set(paths "")
  set(all TRUE)
  foreach(source ${sources})
    if(NOT source MATCHES "\\.(c|cc|cpp|mm)$")
      continue()
    endif()
    if(source MATCHES "\\$<")
      set(all FALSE)
      continue()
    endif()
    cmake_path(ABSOLUTE_PATH source BASE_DIRECTORY ${directory} NORMALIZE OUTPUT_VARIABLE path)
    cmake_path(IS_PREFIX PROJECT_SOURCE_DIR ${path} NORMALIZE inside)
    cmake_path(IS_PREFIX PROJECT_BINARY_DIR ${path} NORMALIZE generated)
    if(NOT inside OR generated)
      set(all FALSE)
      continue()
    endif()
    list(APPEND paths ${path})
  endforeach()
  set(${variable} ${paths} PARENT_SCOPE)
  set(${all_variable} ${all} PARENT_SCOPE)
endfunction()

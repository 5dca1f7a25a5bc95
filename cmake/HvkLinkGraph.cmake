# hvk_direct_links(<target> <variable>): the libraries a target links
# directly, its own and its interface ones, generator expressions unwrapped.
function(hvk_direct_links target variable)
  get_target_property(type ${target} TYPE)
  set(links "")
  if(NOT type STREQUAL "INTERFACE_LIBRARY")
    get_target_property(own ${target} LINK_LIBRARIES)
    if(own)
      list(APPEND links ${own})
    endif()
  endif()
  get_target_property(interface ${target} INTERFACE_LINK_LIBRARIES)
  if(interface)
    list(APPEND links ${interface})
  endif()
  set(names "")
  foreach(link ${links})
    # $<LINK_ONLY:x>, $<LINK_LIBRARY:FEATURE,x>: the library is x.
    string(REGEX REPLACE "^\\$<[A-Z_]+:([A-Z_]+,)?([^>]*)>$" "\\2" link "${link}")
    list(APPEND names "${link}")
  endforeach()
  set(${variable} ${names} PARENT_SCOPE)
endfunction()

# hvk_write_link_graph(<file> <targets...>)
# Writes what each target links directly (its own and its interface link
# libraries, generator expressions unwrapped) as a CMake script of
# set(links_<target> ...) lines, for tests/LinkGraph.cmake to check. Call it
# after every target is defined.
function(hvk_write_link_graph file)
  set(text "")
  foreach(target ${ARGN})
    if(NOT TARGET ${target})
      continue()
    endif()
    hvk_direct_links(${target} names)
    list(REMOVE_DUPLICATES names)
    list(JOIN names " " names)
    string(APPEND text "set(links_${target} ${names})\n")
  endforeach()
  string(APPEND text "set(graph_targets ${ARGN})\n")
  file(WRITE ${file} "${text}")
endfunction()

# hvk_all_targets(<variable> <directory>): the targets defined in a folder and
# every folder below it.
function(hvk_all_targets variable directory)
  get_property(targets DIRECTORY ${directory} PROPERTY BUILDSYSTEM_TARGETS)
  get_property(subdirectories DIRECTORY ${directory} PROPERTY SUBDIRECTORIES)
  foreach(subdirectory ${subdirectories})
    hvk_all_targets(below ${subdirectory})
    list(APPEND targets ${below})
  endforeach()
  set(${variable} ${targets} PARENT_SCOPE)
endfunction()

# JUCE's headers are system headers to our code, in every target that takes
# them (the plug-in's own JUCE copy included): their warnings are not ours.
get_property(hvk_juce_modules DIRECTORY ${PROJECT_SOURCE_DIR} PROPERTY BUILDSYSTEM_TARGETS)
list(FILTER hvk_juce_modules INCLUDE REGEX "^juce_")
set_property(TARGET ${hvk_juce_modules} PROPERTY SYSTEM TRUE)

# JUCE for everything but the plug-in binaries.
#
# hvk_juce compiles the JUCE modules once for the tests, tools and benchmarks.
# The framework and reverb libraries only take JUCE's headers and settings
# (hvk_use_juce), so the plug-in can link them against its own JUCE copy.

add_library(hvk_juce STATIC)
target_link_libraries(hvk_juce
  PRIVATE
    juce::juce_audio_utils
    juce::juce_audio_formats
    juce::juce_dsp
    # JUCE's optimisation for its own sources only (in the fuzzing build too,
    # where the editor's painting runs on every input): passed on, it would
    # come after the options of every target that links hvk_juce and
    # override them (the test programs' -O1).
    juce::juce_recommended_config_flags
  PUBLIC
    juce::juce_recommended_warning_flags)
target_compile_definitions(hvk_juce PUBLIC
  JUCE_WEB_BROWSER=0
  JUCE_USE_CURL=0
  JUCE_VST3_CAN_REPLACE_VST2=0
  JUCE_DISPLAY_SPLASH_SCREEN=0
  JUCE_USE_FLAC=1
  JUCE_USE_OGGVORBIS=0)
target_compile_options(hvk_juce PUBLIC ${HVK_JUCE_WARNING_FLAGS})
# Export the modules' include paths and settings without their sources.
target_include_directories(hvk_juce SYSTEM INTERFACE
  $<TARGET_PROPERTY:hvk_juce,INCLUDE_DIRECTORIES>)
target_compile_definitions(hvk_juce INTERFACE
  $<TARGET_PROPERTY:hvk_juce,COMPILE_DEFINITIONS>)

# The modules both JUCE copies compile alike come from one build of them
# (cmake/juce/): hvk_juce_take_common(<target>) leaves them out of the
# target's own JUCE sources and adds that build's objects.
set(HVK_JUCE_COMMON_SOURCES "")
foreach(module juce_core juce_graphics juce_audio_basics juce_audio_devices juce_audio_formats juce_dsp
               juce_gui_basics juce_gui_extra juce_audio_utils)
  list(APPEND HVK_JUCE_COMMON_SOURCES ${JUCE_MODULES_DIR}/${module}/${module}.cpp)
endforeach()
# The fuzzers link none of these modules (nothing they run calls into them,
# so the linker leaves them in the archive): the fuzzing build, where the
# sanitizers make every module several times as costly, does not compile
# them. A fuzzer that comes to need one fails to link.
if(TARVEX_FUZZ)
  set(hvk_juce_unlinked "")
  foreach(module juce_audio_devices juce_audio_utils juce_dsp)
    list(APPEND hvk_juce_unlinked ${JUCE_MODULES_DIR}/${module}/${module}.cpp)
  endforeach()
  list(REMOVE_ITEM HVK_JUCE_COMMON_SOURCES ${hvk_juce_unlinked})
  set_source_files_properties(${hvk_juce_unlinked} TARGET_DIRECTORY hvk_juce PROPERTIES HEADER_FILE_ONLY TRUE)
endif()
add_subdirectory(${CMAKE_CURRENT_LIST_DIR}/juce)
function(hvk_juce_take_common target)
  set_source_files_properties(${HVK_JUCE_COMMON_SOURCES} TARGET_DIRECTORY ${target}
    PROPERTIES HEADER_FILE_ONLY TRUE)
  target_sources(${target} PRIVATE $<TARGET_OBJECTS:hvk_juce_common>)
endfunction()
hvk_juce_take_common(hvk_juce)

find_package(PkgConfig REQUIRED)
pkg_check_modules(HVK_FLAC REQUIRED IMPORTED_TARGET flac)
target_link_libraries(hvk_juce PUBLIC PkgConfig::HVK_FLAC)
# JUCE links its image libraries only into targets it creates itself.
target_link_libraries(hvk_juce PUBLIC juce::pkgconfig_JUCE_IMG_LINUX_DEPS)

# hvk_use_juce(<target>): JUCE's headers and settings, no module sources.
function(hvk_use_juce target)
  target_include_directories(${target} SYSTEM PUBLIC
    $<TARGET_PROPERTY:hvk_juce,INCLUDE_DIRECTORIES>)
  target_compile_definitions(${target} PUBLIC
    $<TARGET_PROPERTY:hvk_juce,COMPILE_DEFINITIONS>)
  target_compile_options(${target} PRIVATE ${HVK_JUCE_WARNING_FLAGS})
  set_property(TARGET ${target} PROPERTY HVK_JUCE_LAYER TRUE)
endfunction()

# hvk_take_includes(<target> <PUBLIC|PRIVATE|INTERFACE> <from>): the include
# folders of another target, JUCE's as system folders.
function(hvk_take_includes target scope from)
  set(folders "$<TARGET_PROPERTY:${from},INCLUDE_DIRECTORIES>")
  target_include_directories(${target} SYSTEM ${scope} "$<FILTER:${folders},INCLUDE,^${JUCE_MODULES_DIR}>")
  target_include_directories(${target} ${scope} "$<FILTER:${folders},EXCLUDE,^${JUCE_MODULES_DIR}>")
endfunction()

# hvk_precompile_juce(<targets...>): with clang, JUCE's module headers are
# compiled once for the libraries, once for the programs that see them
# through hvk_juce or a layer that takes JUCE and once for the test programs
# compiled without optimising, instead of once per source file (about half of
# what such a file costs to compile): clang loads a header only into code
# compiled alike, and libraries are position-independent code, programs
# position-independent executables. g++'s precompiled headers are
# too large to load for a gain. Targets that compile JUCE's module sources
# themselves, or that take JUCE with other settings (the plug-in's copy, the
# plug-in hosts'), are left as they are; a source that sets JUCE's options
# before including it opts out with the source property SKIP_PRECOMPILE_HEADERS.
function(hvk_precompile_juce)
  if(NOT CMAKE_CXX_COMPILER_ID STREQUAL "Clang")
    return()
  endif()
  hvk_compiled_targets(targets ${ARGN})
  list(REMOVE_ITEM targets hvk_juce)
  set(kinds "")
  foreach(kind library program unoptimised)
    set(${kind}_targets "")
    set(${kind}_owner "")
  endforeach()
  foreach(target ${targets})
    hvk_sees_juce(${target} sees)
    if(NOT sees)
      continue()
    endif()
    get_target_property(type ${target} TYPE)
    get_target_property(unoptimised ${target} HVK_TEST_UNOPTIMISED)
    set(kind library)
    if(unoptimised)
      set(kind unoptimised)
    elseif(type STREQUAL "EXECUTABLE")
      set(kind program)
    endif()
    list(APPEND ${kind}_targets ${target})
    # The header is compiled by a target with a few sources to use it itself.
    get_target_property(sources ${target} SOURCES)
    list(FILTER sources INCLUDE REGEX "\\.cpp$")
    list(LENGTH sources count)
    if(count GREATER 2 AND NOT ${kind}_owner)
      set(${kind}_owner ${target})
      list(APPEND kinds ${kind})
    endif()
  endforeach()
  foreach(kind ${kinds})
    foreach(target ${${kind}_targets})
      if(target STREQUAL ${${kind}_owner})
        target_precompile_headers(${target} PRIVATE
          <juce_audio_processors/juce_audio_processors.h>
          <juce_audio_formats/juce_audio_formats.h>
          <juce_dsp/juce_dsp.h>)
      else()
        target_precompile_headers(${target} REUSE_FROM ${${kind}_owner})
      endif()
    endforeach()
  endforeach()
endfunction()

# hvk_sees_juce(<target> <variable>): TRUE when the target compiles against
# hvk_juce's JUCE (directly, or through the libraries it links), FALSE when it
# compiles JUCE's module sources or takes another JUCE.
function(hvk_sees_juce target variable)
  get_property(known GLOBAL PROPERTY HVK_SEES_JUCE_${target} SET)
  if(known)
    get_property(sees GLOBAL PROPERTY HVK_SEES_JUCE_${target})
    set(${variable} ${sees} PARENT_SCOPE)
    return()
  endif()
  set_property(GLOBAL PROPERTY HVK_SEES_JUCE_${target} FALSE)
  hvk_direct_links(${target} links)
  get_target_property(layer ${target} HVK_JUCE_LAYER)
  set(sees FALSE)
  if(layer)
    set(sees TRUE)
  endif()
  foreach(link ${links})
    if(link MATCHES "^juce::juce_(audio|core|data|dsp|events|graphics|gui|opengl|osc|product|video|box2d|cryptography|midi|analytics|animation)"
       OR link STREQUAL "plugin_host_juce" OR link STREQUAL "Tarvex")
      set(sees FALSE)
      break()
    elseif(link STREQUAL "hvk_juce")
      set(sees TRUE)
    elseif(TARGET ${link} AND NOT link MATCHES "::")
      hvk_sees_juce(${link} below)
      if(below)
        set(sees TRUE)
      endif()
    endif()
  endforeach()
  set_property(GLOBAL PROPERTY HVK_SEES_JUCE_${target} ${sees})
  set(${variable} ${sees} PARENT_SCOPE)
endfunction()

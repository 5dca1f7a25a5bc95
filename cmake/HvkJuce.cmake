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
  PUBLIC
    juce::juce_recommended_config_flags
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
endfunction()

# hvk_take_includes(<target> <PUBLIC|PRIVATE|INTERFACE> <from>): the include
# folders of another target, JUCE's as system folders.
function(hvk_take_includes target scope from)
  set(folders "$<TARGET_PROPERTY:${from},INCLUDE_DIRECTORIES>")
  target_include_directories(${target} SYSTEM ${scope} "$<FILTER:${folders},INCLUDE,^${JUCE_MODULES_DIR}>")
  target_include_directories(${target} ${scope} "$<FILTER:${folders},EXCLUDE,^${JUCE_MODULES_DIR}>")
endfunction()

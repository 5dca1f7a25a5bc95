# LV2 plug-in modules on hvk's own LV2 client (framework/lv2):
#   hvk_add_lv2_plugin(<target> SHARED_CODE <juce shared-code target>
#                      BUNDLE <bundle folder> SOURCES <product sources...>)
# builds lib<OUTPUT_NAME>.so into the bundle folder and writes the bundle's
# Turtle from the plug-in itself after linking. The product's sources define
# hvk::lv2::description() and createPluginFilter().
set(HVK_LV2_DIR ${CMAKE_CURRENT_LIST_DIR} CACHE INTERNAL "framework/lv2")
# LV2's headers as JUCE ships them (the same release as Debian's lv2-dev).
set(HVK_LV2_INCLUDE_DIR ${JUCE_MODULES_DIR}/juce_audio_processors/format_types/LV2_SDK/lv2)

if(NOT TARGET hvk_lv2_turtle)
  add_executable(hvk_lv2_turtle ${HVK_LV2_DIR}/Lv2TurtleMain.cpp)
  target_link_libraries(hvk_lv2_turtle PRIVATE ${CMAKE_DL_LIBS})
endif()

function(hvk_add_lv2_plugin target)
  cmake_parse_arguments(ARG "" "SHARED_CODE;BUNDLE" "SOURCES" ${ARGN})
  add_library(${target} MODULE
    ${HVK_LV2_DIR}/Lv2Client.cpp
    ${HVK_LV2_DIR}/Lv2Turtle.cpp
    ${ARG_SOURCES})
  target_include_directories(${target} PRIVATE ${PROJECT_SOURCE_DIR})
  target_include_directories(${target} SYSTEM PRIVATE ${HVK_LV2_INCLUDE_DIR})
  hvk_take_includes(${target} PRIVATE ${ARG_SHARED_CODE})
  target_link_libraries(${target} PRIVATE ${ARG_SHARED_CODE} ${CMAKE_DL_LIBS})
  # The module exports only the LV2 entry points (and the Turtle writer): two
  # plug-ins loaded into one host process never bind to each other's code.
  target_link_options(${target} PRIVATE -Wl,--no-undefined -Wl,--exclude-libs,ALL)
  set_target_properties(${target} PROPERTIES
    LIBRARY_OUTPUT_DIRECTORY ${ARG_BUNDLE}
    POSITION_INDEPENDENT_CODE TRUE
    VISIBILITY_INLINES_HIDDEN TRUE
    C_VISIBILITY_PRESET hidden
    CXX_VISIBILITY_PRESET hidden)
  add_custom_command(TARGET ${target} POST_BUILD
    COMMAND hvk_lv2_turtle "$<TARGET_FILE:${target}>"
    VERBATIM)
endfunction()

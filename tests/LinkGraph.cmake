# What each library and program links, through every library it links: each
# layer reaches only the layers below it, the headless tools none of the GUI,
# and the plug-in the product editor. Run by CTest on the graph written when
# the tree was configured (cmake/HvkLinkGraph.cmake):
#   cmake -DGRAPH=<build>/link-graph.cmake [-DRENDER=<tarvex-render>] -P tests/LinkGraph.cmake
cmake_minimum_required(VERSION 3.25)
include(${GRAPH})

set(layers hvsimd hvisa hvvl hvfft hvk_core hvk_envelope hvk_fonts hvk_gui hvk_engine tarvex_processor tarvex_editor)
set(below_hvsimd "")
set(below_hvisa "")
set(below_hvvl hvsimd hvisa)
set(below_hvfft hvsimd hvisa hvvl)
set(below_hvk_core hvsimd hvisa hvvl hvfft)
set(below_hvk_envelope hvsimd hvisa hvvl hvfft hvk_core)
set(below_hvk_fonts "")
set(below_hvk_gui hvsimd hvisa hvvl hvfft hvk_core hvk_envelope hvk_fonts)
set(below_hvk_engine hvsimd hvisa hvvl hvfft hvk_core hvk_envelope)
set(below_tarvex_processor hvsimd hvisa hvvl hvfft hvk_core hvk_envelope hvk_engine)
set(below_tarvex_editor ${layers})
list(REMOVE_ITEM below_tarvex_editor tarvex_editor)

set(gui hvk_gui hvk_fonts tarvex_editor)
set(headless tarvex_render_host tarvex-render tarvex_test_signal tarvex-testsignal render_digest fft_digest)

# reach_<target>: every target of the graph it links, directly or not (a
# cycle included).
foreach(target IN LISTS graph_targets)
  set(found "")
  set(pending ${links_${target}})
  while(pending)
    list(POP_FRONT pending link)
    if(link IN_LIST graph_targets AND NOT link IN_LIST found)
      list(APPEND found ${link})
      list(APPEND pending ${links_${link}})
    endif()
  endwhile()
  set(reach_${target} ${found})
endforeach()

set(violations "")
foreach(layer IN LISTS layers)
  foreach(other IN LISTS reach_${layer})
    if(other IN_LIST layers AND NOT other IN_LIST below_${layer})
      list(APPEND violations "${layer} links ${other}, which is not below it")
    endif()
  endforeach()
endforeach()

foreach(tool IN LISTS headless)
  if(NOT tool IN_LIST graph_targets)
    continue()
  endif()
  foreach(other IN LISTS reach_${tool})
    if(other IN_LIST gui)
      list(APPEND violations "${tool} links ${other}, but has no window")
    endif()
  endforeach()
endforeach()

if(Tarvex IN_LIST graph_targets AND NOT tarvex_editor IN_LIST reach_Tarvex)
  list(APPEND violations "the plug-in does not link the product editor")
endif()
foreach(format Tarvex_VST3 Tarvex_LV2 Tarvex_Standalone)
  if(format IN_LIST graph_targets AND NOT Tarvex IN_LIST reach_${format})
    list(APPEND violations "${format} does not link the plug-in's shared code")
  endif()
endforeach()

# The built render tool itself: none of the editor's or the typefaces' code.
if(RENDER)
  execute_process(COMMAND nm -C ${RENDER}
    COMMAND grep -E "TarvexGUI|hvk::PluginEditor|hvk::ScalablePluginEditor|hvk::LookNFeel|hvkfonts"
    OUTPUT_VARIABLE symbols RESULTS_VARIABLE statuses)
  list(GET statuses 0 status)
  if(NOT status EQUAL 0)
    list(APPEND violations "nm could not read ${RENDER}")
  endif()
  string(REGEX MATCHALL "[^\n]+" gui_symbols "${symbols}")
  list(LENGTH gui_symbols count)
  if(count GREATER 0)
    list(GET gui_symbols 0 first)
    list(APPEND violations "tarvex-render holds ${count} symbols of the editor and typefaces, e.g. ${first}")
  endif()
endif()

if(violations)
  list(JOIN violations "\n" text)
  message(FATAL_ERROR "Link graph out of order:\n${text}")
endif()
message(STATUS "Every layer links only the layers below it; the headless tools link no GUI")

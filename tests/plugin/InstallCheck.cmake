# What `cmake --install` puts under a prefix: the VST3 and LV2 bundles where
# Linux hosts look for them, and tarvex-render on the path, which runs from
# there. Run by CTest:
#   cmake -DBUILD=<build folder> -DPREFIX=<empty folder> -P tests/plugin/InstallCheck.cmake
file(REMOVE_RECURSE ${PREFIX})
execute_process(COMMAND ${CMAKE_COMMAND} --install ${BUILD} --prefix ${PREFIX}
  RESULT_VARIABLE status OUTPUT_QUIET)
if(NOT status EQUAL 0)
  message(FATAL_ERROR "cmake --install failed (${status})")
endif()

set(expected
  lib/vst3/Tarvex.vst3/Contents/x86_64-linux/Tarvex.so
  lib/lv2/Tarvex.lv2/libTarvex.so
  lib/lv2/Tarvex.lv2/manifest.ttl
  lib/lv2/Tarvex.lv2/dsp.ttl
  bin/tarvex-render)
foreach(path IN LISTS expected)
  if(NOT EXISTS ${PREFIX}/${path})
    message(FATAL_ERROR "not installed: ${path}")
  endif()
endforeach()

file(READ ${PREFIX}/lib/lv2/Tarvex.lv2/dsp.ttl description)
if(NOT description MATCHES "lv2:ReverbPlugin")
  message(FATAL_ERROR "the installed LV2 bundle does not declare a reverb")
endif()

execute_process(COMMAND ${PREFIX}/bin/tarvex-render --help
  RESULT_VARIABLE status OUTPUT_VARIABLE help ERROR_VARIABLE help)
if(NOT status EQUAL 0 OR NOT help MATCHES "tarvex-render")
  message(FATAL_ERROR "the installed tarvex-render does not run (${status}):\n${help}")
endif()
message(STATUS "Installed the VST3 and LV2 bundles and tarvex-render under ${PREFIX}")

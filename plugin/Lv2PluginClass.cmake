# Files the LV2 plug-in under lv2:ReverbPlugin: JUCE's TTL generator declares
# only lv2:Plugin. Runs after it, as a POST_BUILD step of the LV2 target:
#   cmake -D BUNDLE=<the .lv2 folder> -P Lv2PluginClass.cmake
foreach(name manifest.ttl dsp.ttl)
  set(ttl "${BUNDLE}/${name}")
  file(READ "${ttl}" text)
  string(FIND "${text}" "lv2:ReverbPlugin" already)
  if(already EQUAL -1)
    string(REPLACE "\ta lv2:Plugin ;" "\ta lv2:Plugin , lv2:ReverbPlugin ;" edited "${text}")
    if(edited STREQUAL text)
      message(FATAL_ERROR "${ttl}: no \"a lv2:Plugin ;\" to add the reverb class to")
    endif()
    file(WRITE "${ttl}" "${edited}")
  endif()
endforeach()

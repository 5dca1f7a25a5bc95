# The two compilers the tree builds with: g++ and clang.
#
# Floating-point code must give the same bits with either. -ffp-contract=off
# everywhere: clang would otherwise fuse a multiply and an add into FMA
# wherever the target has it (g++ in ISO mode already does not); neither
# compiler reassociates without -ffast-math, which is never used.

if(NOT CMAKE_CXX_COMPILER_ID MATCHES "^(GNU|Clang)$")
  message(FATAL_ERROR "Tarvex builds with g++ or clang, not ${CMAKE_CXX_COMPILER_ID}")
endif()

add_compile_options(-ffp-contract=off)

# JUCE 7's own sources: g++ 12 warns falsely inside its listener list.
set(HVK_JUCE_WARNING_FLAGS $<$<CXX_COMPILER_ID:GNU>:-Wno-dangling-pointer>)

# The fuzzing build: everything, JUCE included, carries AddressSanitizer,
# UndefinedBehaviorSanitizer (any finding ends the run) and libFuzzer's
# coverage, but for the numeric builds the fuzzers never run
# (cmake/HvkIsa.cmake); the fuzzers link libFuzzer itself.
if(TARVEX_FUZZ)
  if(NOT CMAKE_CXX_COMPILER_ID STREQUAL "Clang")
    message(FATAL_ERROR "TARVEX_FUZZ needs clang (libFuzzer)")
  endif()
  set(HVK_FUZZ_FLAGS -fsanitize=address,undefined -fno-sanitize-recover=undefined -fsanitize=fuzzer-no-link
                     -O1 -gline-tables-only -fno-omit-frame-pointer)
  add_compile_options(${HVK_FUZZ_FLAGS})
  add_link_options(-fsanitize=address,undefined)
endif()

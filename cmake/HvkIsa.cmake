# Instruction-set builds of the numeric libraries.
#
# One set of sources is compiled once per build into an object library with
# that build's flags; the sources put their code in namespace HV_ISA_NS
# (sse2, avx2 or avx512), so every helper stays inside its own build. Every
# build speaks the lane vocabulary of simd/ (hvsimd).
# -ffp-contract=off keeps g++ from fusing multiplies and adds into FMA where
# the rounding is meant to be that of separate operations.

set(HVK_ISA_BUILDS sse2 avx2 avx512)
set(HVK_ISA_FLAGS_sse2 "")
set(HVK_ISA_FLAGS_avx2 -mavx2 -mfma)
set(HVK_ISA_FLAGS_avx512 -mavx512f -mavx512dq -mavx512bw -mavx512vl -mfma)
# g++ 12 warns falsely about the undefined pass-through operands inside its
# own AVX-512 headers (the same sources compile clean in the other builds).
if(CMAKE_CXX_COMPILER_ID STREQUAL "GNU")
  set(HVK_ISA_WARNINGS_avx512 -Wno-maybe-uninitialized -Wno-uninitialized)
endif()
set(HVK_NUMERIC_FLAGS -ffp-contract=off)

# hvk_cpu_builds(<variable>): the builds this processor runs, by the
# libraries' own selection code (tests/support/IsaBuilds.cpp, compiled and
# run when the tree is configured: the configuring machine is the one that
# tests and fuzzes), lowest first.
function(hvk_cpu_builds variable)
  try_run(isa_builds_run isa_builds_compiled ${CMAKE_BINARY_DIR}/isa-builds-probe
    SOURCES ${PROJECT_SOURCE_DIR}/tests/support/IsaBuilds.cpp ${PROJECT_SOURCE_DIR}/simd/BuildSelection.cpp
    CMAKE_FLAGS -DINCLUDE_DIRECTORIES=${PROJECT_SOURCE_DIR}
    CXX_STANDARD 20
    COMPILE_OUTPUT_VARIABLE isa_builds_compile_output
    RUN_OUTPUT_VARIABLE isa_builds_output)
  if(NOT isa_builds_compiled OR NOT isa_builds_run EQUAL 0)
    message(FATAL_ERROR "Could not build and run the build check:\n${isa_builds_compile_output}\n${isa_builds_output}")
  endif()
  string(REGEX MATCHALL "[a-z0-9]+ runs" runs "${isa_builds_output}")
  set(builds "")
  foreach(line ${runs})
    string(REPLACE " runs" "" isa "${line}")
    list(APPEND builds ${isa})
  endforeach()
  set(${variable} ${builds} PARENT_SCOPE)
endfunction()

# The fuzzing build instruments only the build the fuzzers run: the
# libraries take one build for the whole process, this processor's highest
# (tools/fuzz.sh forces none). The others are compiled plain: their code
# never runs there, and the sanitizers make the numeric sources several
# times as costly to compile. Plain means exactly as the plain clang build
# compiles them, so that after it the compiler cache has them.
if(TARVEX_FUZZ)
  hvk_cpu_builds(hvk_fuzz_builds)
  list(GET hvk_fuzz_builds -1 HVK_FUZZ_ISA)
  message(STATUS "Numeric build the fuzzers run, the one instrumented: ${HVK_FUZZ_ISA}")
endif()

# hvk_add_isa_objects(<library> <isa> SOURCES <files...>)
# Compiles <files> for one build and adds the objects to <library>.
function(hvk_add_isa_objects library isa)
  cmake_parse_arguments(ARG "" "" "SOURCES" ${ARGN})
  if(NOT ARG_SOURCES)
    return()
  endif()
  set(objects ${library}_${isa})
  add_library(${objects} OBJECT ${ARG_SOURCES})
  string(TOUPPER ${isa} isa_upper)
  target_compile_definitions(${objects} PRIVATE HV_ISA_NS=${isa} HV_ISA_${isa_upper}=1)
  target_compile_options(${objects} PRIVATE ${HVK_NUMERIC_FLAGS} ${HVK_ISA_FLAGS_${isa}}
    ${HVK_ISA_WARNINGS_${isa}})
  target_include_directories(${objects} PRIVATE
    $<TARGET_PROPERTY:${library},INCLUDE_DIRECTORIES>)
  target_link_libraries(${objects} PRIVATE hvsimd)
  if(TARVEX_FUZZ AND NOT isa STREQUAL HVK_FUZZ_ISA)
    get_target_property(options ${objects} COMPILE_OPTIONS)
    list(REMOVE_ITEM options ${HVK_FUZZ_FLAGS})
    set_property(TARGET ${objects} PROPERTY COMPILE_OPTIONS ${options})
  endif()
  target_sources(${library} PRIVATE $<TARGET_OBJECTS:${objects}>)
endfunction()

# Unity builds (TARVEX_UNITY_BUILD; tools/build.sh turns it on): a target's
# sources compile in batches, one translation unit per batch, so JUCE's
# headers (most of what one of our sources costs to compile with g++) are
# read once per batch instead of once per source, and what the sources of a
# batch take alike from the headers (GoogleTest's and JUCE's templates) is
# compiled once (clang, whose JUCE headers are precompiled, compiles a batch
# of eight test sources in about a third of the time the eight take alone). Off by default: a change to
# one source then recompiles only that source.
option(TARVEX_UNITY_BUILD "Compile each library's and test program's sources in batches" OFF)
set(HVK_UNITY_BATCH_SIZE 8 CACHE STRING "Sources per batch in a unity build")

# hvk_unity_build(<targets...>): batches for the targets that compile against
# hvk_juce's JUCE headers (cmake/HvkJuce.cmake), and for every test program
# (HVK_TEST_PROGRAM, tests/CMakeLists.txt; the numeric libraries' tests cost
# GoogleTest's templates once per source, about four fifths of what g++ took
# for them), whose sources are all our own (not JUCE's module sources,
# nothing generated). The numeric libraries themselves cost optimising, not
# headers.
# A source opts out with SKIP_UNITY_BUILD_INCLUSION (set where the target is
# defined). CMake leaves out of the batches every source with options of its
# own: options that every source of the target carries alike (warnings as
# errors) become the target's instead.
function(hvk_unity_build)
  if(NOT TARVEX_UNITY_BUILD)
    return()
  endif()
  hvk_compiled_targets(targets ${ARGN})
  foreach(target ${targets})
    get_target_property(type ${target} TYPE)
    if(NOT type MATCHES "^(STATIC_LIBRARY|OBJECT_LIBRARY|EXECUTABLE)$")
      continue()
    endif()
    hvk_sees_juce(${target} sees)
    get_target_property(test_program ${target} HVK_TEST_PROGRAM)
    if(NOT sees AND NOT test_program)
      continue()
    endif()
    hvk_tree_sources(${target} paths own)
    list(LENGTH paths count)
    if(NOT own OR count LESS 3)
      continue()
    endif()
    set(shared "")
    set(first TRUE)
    foreach(path ${paths})
      get_property(options SOURCE ${path} TARGET_DIRECTORY ${target} PROPERTY COMPILE_OPTIONS)
      if(first)
        set(shared "${options}")
        set(first FALSE)
      elseif(NOT "${options}" STREQUAL "${shared}")
        set(shared "")
        break()
      endif()
    endforeach()
    if(shared)
      target_compile_options(${target} PRIVATE ${shared})
      foreach(path ${paths})
        set_property(SOURCE ${path} TARGET_DIRECTORY ${target} PROPERTY COMPILE_OPTIONS)
      endforeach()
    endif()
    # Batches by place in the target's list of sources, so that a source
    # leaving the batches (whose names clash with another's) moves no other.
    set(index 0)
    foreach(path ${paths})
      get_property(skip SOURCE ${path} TARGET_DIRECTORY ${target} PROPERTY SKIP_UNITY_BUILD_INCLUSION)
      math(EXPR batch "${index} / ${HVK_UNITY_BATCH_SIZE}")
      if(NOT skip)
        set_property(SOURCE ${path} TARGET_DIRECTORY ${target} PROPERTY UNITY_GROUP ${target}_${batch})
      endif()
      math(EXPR index "${index} + 1")
    endforeach()
    set_target_properties(${target} PROPERTIES UNITY_BUILD ON UNITY_BUILD_MODE GROUP)
    # g++ warns of a class with a base from an anonymous namespace in any but
    # the main source file; in a batch every source is an included one.
    target_compile_options(${target} PRIVATE $<$<CXX_COMPILER_ID:GNU>:-Wno-subobject-linkage>)
  endforeach()
endfunction()

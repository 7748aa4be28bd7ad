# Run as `cmake -DBUILD_DIR=... -DGENERATOR=... -DALLOWED="a;b" -DREFUSED="c;d" -P
# CheckLayering.cmake` (the layering test) with the names of the probes cmake/VekFolders.cmake
# made: each allowed probe must build and each refused one must fail for want of the header it
# includes (gcc says "No such file or directory", clang "file not found"), or the folder libraries
# see more than they name. A refused probe is an include against the direction (`<folder>_forbidden`)
# or of a header two steps down (`<folder>_indirect`), which builds once a folder passes on the
# folders it names.
# Each build command costs the build tool's start and the glob check, so the probes are built side
# by side: the allowed ones by one command; under Ninja the refused ones too, Ninja going on past
# their failures (-k 0) and its report read per probe. Other generators build those one by one.
set(missing_header "No such file or directory|file not found")
set(failures "")

if(NOT REFUSED MATCHES "_indirect(;|$)")
  message(FATAL_ERROR "no probe includes a header two steps down, so nothing proves the linkage PRIVATE")
endif()

list(TRANSFORM ALLOWED PREPEND vek_layering_ OUTPUT_VARIABLE allowed_targets)
execute_process(COMMAND ${CMAKE_COMMAND} --build ${BUILD_DIR} --target ${allowed_targets}
                RESULT_VARIABLE allowed_result OUTPUT_VARIABLE allowed_output ERROR_VARIABLE allowed_output)
if(NOT allowed_result EQUAL 0)
  string(APPEND failures "an allowed include does not build:\n${allowed_output}\n")
endif()

# Judges one refused probe from whether it built and what its build said.
function(judge_refused_probe probe built output)
  if(built)
    if(probe MATCHES "_indirect$")
      string(CONCAT fault "a header of a folder it names only through another builds, so a folder "
        "passes on the folders it names (PUBLIC linkage)")
    else()
      set(fault "an include against the direction builds")
    endif()
  elseif(NOT output MATCHES "${missing_header}")
    set(fault "the refused include failed for another reason:\n${output}")
  else()
    message(STATUS "${probe}: include refused")
    return()
  endif()
  set(failures "${failures}${probe}: ${fault}\n" PARENT_SCOPE)
endfunction()

# The part of Ninja's report that follows the failure of a refused probe, up to the next failure
# or status line; empty when the probe did not fail.
function(refused_failure_report output probe result)
  set(${result} "" PARENT_SCOPE)
  string(REGEX MATCH "FAILED: [^\n]*vek_layering_${probe}\\.dir/[^\n]*" failed_line "${output}")
  if(NOT failed_line)
    return()
  endif()
  string(FIND "${output}" "${failed_line}" start)
  string(LENGTH "${failed_line}" line_length)
  math(EXPR start "${start} + ${line_length}")
  string(SUBSTRING "${output}" ${start} -1 rest)
  string(REGEX REPLACE "\n(FAILED: |\\[[0-9]+/[0-9]+\\] ).*" "" report "${rest}")
  set(${result} "${failed_line}${report}" PARENT_SCOPE)
endfunction()

if(GENERATOR MATCHES "Ninja")
  list(TRANSFORM REFUSED PREPEND vek_layering_ OUTPUT_VARIABLE refused_targets)
  execute_process(COMMAND ${CMAKE_COMMAND} --build ${BUILD_DIR} --target ${refused_targets} -- -k 0
                  OUTPUT_VARIABLE refused_output ERROR_VARIABLE refused_output)
  foreach(probe ${REFUSED})
    refused_failure_report("${refused_output}" ${probe} report)
    if(report)
      judge_refused_probe(${probe} FALSE "${report}")
    else()
      judge_refused_probe(${probe} TRUE "")
    endif()
  endforeach()
else()
  foreach(probe ${REFUSED})
    execute_process(COMMAND ${CMAKE_COMMAND} --build ${BUILD_DIR} --target vek_layering_${probe}
                    RESULT_VARIABLE refused_result OUTPUT_VARIABLE refused_output ERROR_VARIABLE refused_output)
    if(refused_result EQUAL 0)
      judge_refused_probe(${probe} TRUE "")
    else()
      judge_refused_probe(${probe} FALSE "${refused_output}")
    endif()
  endforeach()
endif()
if(failures)
  message(FATAL_ERROR "${failures}")
endif()

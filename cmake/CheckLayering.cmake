# Run as `cmake -DBUILD_DIR=... -DGENERATOR=... -DFOLDERS="a;b" -P CheckLayering.cmake` (the
# layering test): for each folder, the probe with an allowed include must build and the one with
# an include against the direction must fail for want of that header (gcc says "No such file or
# directory", clang "file not found"), or the folder libraries see more than they name.
# Each build command costs the build tool's start and the glob check, so the probes are built side
# by side: the allowed ones by one command; under Ninja the forbidden ones too, Ninja going on past
# their failures (-k 0) and its report read per probe. Other generators build those one by one.
set(missing_header "No such file or directory|file not found")
set(failures "")

set(allowed_targets "")
foreach(folder ${FOLDERS})
  list(APPEND allowed_targets vek_layering_${folder}_allowed)
endforeach()
execute_process(COMMAND ${CMAKE_COMMAND} --build ${BUILD_DIR} --target ${allowed_targets}
                RESULT_VARIABLE allowed_result OUTPUT_VARIABLE allowed_output ERROR_VARIABLE allowed_output)
if(NOT allowed_result EQUAL 0)
  string(APPEND failures "an allowed include does not build:\n${allowed_output}\n")
endif()

# The part of Ninja's report that follows the failure of folder's forbidden probe, up to the next
# failure or status line; empty when the probe did not fail.
function(forbidden_failure_report output folder result)
  set(${result} "" PARENT_SCOPE)
  string(REGEX MATCH "FAILED: [^\n]*vek_layering_${folder}_forbidden\\.dir/[^\n]*" failed_line "${output}")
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
  set(forbidden_targets "")
  foreach(folder ${FOLDERS})
    list(APPEND forbidden_targets vek_layering_${folder}_forbidden)
  endforeach()
  execute_process(COMMAND ${CMAKE_COMMAND} --build ${BUILD_DIR} --target ${forbidden_targets} -- -k 0
                  OUTPUT_VARIABLE forbidden_output ERROR_VARIABLE forbidden_output)
  foreach(folder ${FOLDERS})
    forbidden_failure_report("${forbidden_output}" ${folder} report)
    if(NOT report)
      string(APPEND failures "${folder}: an include against the direction builds\n")
    elseif(NOT report MATCHES "${missing_header}")
      string(APPEND failures "${folder}: the forbidden include failed for another reason:\n${report}\n")
    else()
      message(STATUS "${folder}: forbidden include refused")
    endif()
  endforeach()
else()
  foreach(folder ${FOLDERS})
    execute_process(COMMAND ${CMAKE_COMMAND} --build ${BUILD_DIR} --target vek_layering_${folder}_forbidden
                    RESULT_VARIABLE forbidden_result OUTPUT_VARIABLE forbidden_output ERROR_VARIABLE forbidden_output)
    if(forbidden_result EQUAL 0)
      string(APPEND failures "${folder}: an include against the direction builds\n")
    elseif(NOT forbidden_output MATCHES "${missing_header}")
      string(APPEND failures "${folder}: the forbidden include failed for another reason:\n${forbidden_output}\n")
    else()
      message(STATUS "${folder}: forbidden include refused")
    endif()
  endforeach()
endif()
if(failures)
  message(FATAL_ERROR "${failures}")
endif()

# Run as `cmake -DBUILD_DIR=... -DFOLDERS="a;b" -P CheckLayering.cmake` (the layering test): for
# each folder, the probe with an allowed include must build and the one with an include against
# the direction must fail for want of that header (gcc says "No such file or directory", clang
# "file not found"), or the folder libraries see more than they name.
set(failures "")
foreach(folder ${FOLDERS})
  execute_process(COMMAND ${CMAKE_COMMAND} --build ${BUILD_DIR} --target vek_layering_${folder}_allowed
                  RESULT_VARIABLE allowed_result OUTPUT_VARIABLE allowed_output ERROR_VARIABLE allowed_output)
  if(NOT allowed_result EQUAL 0)
    string(APPEND failures "${folder}: an allowed include does not build:\n${allowed_output}\n")
  endif()
  execute_process(COMMAND ${CMAKE_COMMAND} --build ${BUILD_DIR} --target vek_layering_${folder}_forbidden
                  RESULT_VARIABLE forbidden_result OUTPUT_VARIABLE forbidden_output ERROR_VARIABLE forbidden_output)
  if(forbidden_result EQUAL 0)
    string(APPEND failures "${folder}: an include against the direction builds\n")
  elseif(NOT forbidden_output MATCHES "No such file or directory|file not found")
    string(APPEND failures "${folder}: the forbidden include failed for another reason:\n${forbidden_output}\n")
  else()
    message(STATUS "${folder}: allowed include builds, forbidden include refused")
  endif()
endforeach()
if(failures)
  message(FATAL_ERROR "${failures}")
endif()

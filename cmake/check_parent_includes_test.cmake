# cmake -DCHECK=<check_parent_includes.cmake> -DWORK=<scratch folder> -P check_parent_includes_test.cmake
#
# The include check over small trees of its own: each include below either
# passes or fails the check as the case says.
set(cases
  "pass|#include \"store/session.h\""
  "pass|#include <fmt/format.h>"
  "pass|// #include \"../not/an/include.h\""
  "fail|#include \"../base/error.h\""
  "fail|#  include <../../secret/secret.h>"
  "fail|#include \"/work/elsewhere/Model/look/appearance.h\""
  "fail|#include </usr/include/stdio.h>"
  "fail|#include \" /usr/include/stdio.h\"")
set(index 0)
foreach(case IN LISTS cases)
  string(REPLACE "|" ";" parts "${case}")
  list(GET parts 0 expected)
  list(GET parts 1 line)
  set(tree ${WORK}/tree-${index})
  file(REMOVE_RECURSE ${tree})
  file(WRITE ${tree}/Model/area/source.cpp "${line}\nint main() { return 0; }\n")
  execute_process(COMMAND ${CMAKE_COMMAND} -DROOT=${tree} -P ${CHECK}
                  RESULT_VARIABLE result OUTPUT_QUIET ERROR_QUIET)
  if(expected STREQUAL "pass" AND NOT result EQUAL 0)
    message(SEND_ERROR "the check refused: ${line}")
  elseif(expected STREQUAL "fail" AND result EQUAL 0)
    message(SEND_ERROR "the check let through: ${line}")
  endif()
  file(REMOVE_RECURSE ${tree})
  math(EXPR index "${index} + 1")
endforeach()

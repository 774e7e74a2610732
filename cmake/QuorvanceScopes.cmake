# qv_include_scope(<target> <PUBLIC|PRIVATE|INTERFACE> [ROOT <folder>] <path>...)
#
# Gives <target> an include folder that holds only the named folders or
# headers (each a path below ROOT, the current source folder when not given),
# linked from the build tree, so that "area/header.h" resolves for those and
# for nothing beside them. A folder whose parent is an include path hands its
# neighbours to whoever links it; through a scope, an include of an area the
# target does not link finds no file and fails the build.
function(qv_include_scope target visibility)
  cmake_parse_arguments(ARG "" "ROOT" "" ${ARGN})
  if(NOT ARG_ROOT)
    set(ARG_ROOT ${CMAKE_CURRENT_SOURCE_DIR})
  endif()
  set(scope ${CMAKE_BINARY_DIR}/include_scopes/${target})
  file(REMOVE_RECURSE ${scope})
  foreach(path IN LISTS ARG_UNPARSED_ARGUMENTS)
    get_filename_component(parent ${scope}/${path} DIRECTORY)
    file(MAKE_DIRECTORY ${parent})
    file(CREATE_LINK ${ARG_ROOT}/${path} ${scope}/${path} SYMBOLIC)
  endforeach()
  target_include_directories(${target} ${visibility} ${scope})
endfunction()

# An include by a path that climbs out of its folder ("../") or by an absolute
# path would go around every scope: a test of the tree rejects it in the
# program's own sources, and a test of the check holds it to both.
if(QV_TESTS)
  add_test(NAME layout.parent_includes
           COMMAND ${CMAKE_COMMAND} -DROOT=${PROJECT_SOURCE_DIR} -P ${CMAKE_CURRENT_LIST_DIR}/check_parent_includes.cmake)
  add_test(NAME layout.parent_includes_check
           COMMAND ${CMAKE_COMMAND} -DCHECK=${CMAKE_CURRENT_LIST_DIR}/check_parent_includes.cmake
                   -DWORK=${CMAKE_BINARY_DIR}/parent_includes_check
                   -P ${CMAKE_CURRENT_LIST_DIR}/check_parent_includes_test.cmake)
  set_tests_properties(layout.parent_includes layout.parent_includes_check PROPERTIES LABELS layout)
endif()

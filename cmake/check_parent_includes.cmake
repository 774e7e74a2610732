# cmake -DROOT=<source folder> -P check_parent_includes.cmake
#
# Fails when a source of the program's own folders includes a file by a path
# that climbs out of its folder ("../") or by an absolute path ("/..."): such
# an include reaches a header past every include scope, so the layers would
# hold only for the includes that keep to their scope.
set(folders App Model Views bench exporter-core exporter-ffi fuzz tools)
set(sources)
foreach(folder ${folders})
  file(GLOB_RECURSE found ${ROOT}/${folder}/*.h ${ROOT}/${folder}/*.hpp ${ROOT}/${folder}/*.c
                          ${ROOT}/${folder}/*.cc ${ROOT}/${folder}/*.cpp ${ROOT}/${folder}/*.in)
  list(APPEND sources ${found})
endforeach()

set(offenders)
foreach(source ${sources})
  file(STRINGS ${source} lines REGEX "^[ \t]*#[ \t]*include[ \t]*[\"<]([^\">]*\\.\\./|[ \t]*/)")
  foreach(line ${lines})
    file(RELATIVE_PATH shown ${ROOT} ${source})
    string(STRIP "${line}" line)
    list(APPEND offenders "${shown}: ${line}")
  endforeach()
endforeach()

list(LENGTH sources count)
if(offenders)
  list(JOIN offenders "\n  " listed)
  message(FATAL_ERROR "An include climbs out of its folder or names an absolute path; include by the area's name instead:\n  ${listed}")
endif()
message(STATUS "${count} sources, no include climbs out of its folder or names an absolute path")

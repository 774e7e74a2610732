# cmake -DBUILD=<build folder> -DPREFIX=<scratch prefix> -DBINDIR=<bin> -DLIBDIR=<lib>
#       -DDATADIR=<share> -DLIB_FROM_BIN=<lib relative to bin> -P check_install.cmake
#
# Installs the build into a fresh prefix and checks it as a packager would:
# the program, the core's library, the desktop entry and its icon are there;
# the program's RUNPATH is relative to itself and names nothing of the build;
# its loader finds the core's library under the prefix; the entry starts the
# installed program.
file(REMOVE_RECURSE ${PREFIX})
execute_process(COMMAND ${CMAKE_COMMAND} --install ${BUILD} --prefix ${PREFIX}
                RESULT_VARIABLE result OUTPUT_QUIET)
if(NOT result EQUAL 0)
  message(FATAL_ERROR "cmake --install failed: ${result}")
endif()

set(program ${PREFIX}/${BINDIR}/quorvance)
set(library ${PREFIX}/${LIBDIR}/libmessage_core.so)
set(entry ${PREFIX}/${DATADIR}/applications/quorvance.desktop)
set(icon ${PREFIX}/${DATADIR}/icons/hicolor/scalable/apps/quorvance.svg)
foreach(file ${program} ${library} ${entry} ${icon})
  if(NOT EXISTS ${file})
    message(SEND_ERROR "not installed: ${file}")
  endif()
endforeach()

file(READ_ELF ${program} RUNPATH runpath RPATH rpath)
if(NOT runpath STREQUAL "$ORIGIN/${LIB_FROM_BIN}")
  message(SEND_ERROR "the program's RUNPATH is '${runpath}', not '$ORIGIN/${LIB_FROM_BIN}'")
endif()
if(rpath)
  message(SEND_ERROR "the program keeps an RPATH: '${rpath}'")
endif()

# The loader's own view, with nothing from the environment to help it.
execute_process(COMMAND env -u LD_LIBRARY_PATH ldd ${program} OUTPUT_VARIABLE resolved RESULT_VARIABLE result)
string(REGEX MATCH "libmessage_core\\.so => [^ ]*" found "${resolved}")
file(REAL_PATH ${library} expected)
string(REPLACE "libmessage_core.so => " "" found_path "${found}")
if(found_path)
  file(REAL_PATH ${found_path} found_path)
endif()
if(NOT result EQUAL 0 OR NOT found_path STREQUAL expected)
  message(SEND_ERROR "the installed program loads '${found}', not ${expected}:\n${resolved}")
endif()
if(resolved MATCHES "not found")
  message(SEND_ERROR "the installed program misses a library:\n${resolved}")
endif()

file(STRINGS ${entry} exec REGEX "^Exec=")
if(NOT exec STREQUAL "Exec=${program}")
  message(SEND_ERROR "the desktop entry says '${exec}', not 'Exec=${program}'")
endif()
file(STRINGS ${entry} icon_line REGEX "^Icon=")
if(NOT icon_line STREQUAL "Icon=quorvance")
  message(SEND_ERROR "the desktop entry names the icon '${icon_line}'")
endif()
file(REMOVE_RECURSE ${PREFIX})

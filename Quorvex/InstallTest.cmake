# Installs the build into a fresh temporary prefix, staged under DESTDIR as a package build would, and
# checks the installed layout: the stripped program "quorvex", its resources, an icon, and a desktop
# entry that desktop-file-validate accepts and whose Exec names the program under that prefix.
cmake_minimum_required(VERSION 3.25)
foreach(_var BUILD_DIR WORK_DIR)
  if(NOT DEFINED ${_var})
    message(FATAL_ERROR "${_var} is not set")
  endif()
endforeach()

file(REMOVE_RECURSE "${WORK_DIR}")
set(_prefix "/opt/quorvex test")
set(_stage "${WORK_DIR}/stage")
set(ENV{DESTDIR} "${_stage}")
execute_process(COMMAND "${CMAKE_COMMAND}" --install "${BUILD_DIR}" --prefix "${_prefix}"
  RESULT_VARIABLE _rc OUTPUT_VARIABLE _out ERROR_VARIABLE _err)
if(NOT _rc EQUAL 0)
  message(FATAL_ERROR "cmake --install failed (${_rc}):\n${_out}\n${_err}")
endif()

set(_root "${_stage}${_prefix}")
set(_bin "${_root}/bin/quorvex")
foreach(_file "${_bin}" "${_root}/share/quorvex/Resources/mcp-stdio-bridge.cjs"
    "${_root}/share/icons/hicolor/scalable/apps/app.quorvex.Quorvex.svg"
    "${_root}/share/applications/app.quorvex.Quorvex.desktop")
  if(NOT EXISTS "${_file}")
    message(FATAL_ERROR "not installed: ${_file}")
  endif()
endforeach()
if(EXISTS "${_root}/bin/Quorvex")
  message(FATAL_ERROR "the program is installed under its build name as well")
endif()

# Stripped: no symbol table left.
find_program(_readelf readelf REQUIRED)
execute_process(COMMAND "${_readelf}" -S "${_bin}" OUTPUT_VARIABLE _sections RESULT_VARIABLE _rc)
if(NOT _rc EQUAL 0 OR _sections MATCHES "\\.symtab")
  message(FATAL_ERROR "the installed program is not stripped")
endif()

set(_desktop "${_root}/share/applications/app.quorvex.Quorvex.desktop")
file(STRINGS "${_desktop}" _exec REGEX "^Exec=")
if(NOT _exec STREQUAL "Exec=\"${_prefix}/bin/quorvex\"")
  message(FATAL_ERROR "the desktop entry's Exec does not name the installed program: ${_exec}")
endif()

find_program(_validate desktop-file-validate REQUIRED)
execute_process(COMMAND "${_validate}" "${_desktop}" RESULT_VARIABLE _rc OUTPUT_VARIABLE _out ERROR_VARIABLE _err)
if(NOT _rc EQUAL 0 OR NOT "${_out}${_err}" STREQUAL "")
  message(FATAL_ERROR "desktop-file-validate rejects the desktop entry:\n${_out}${_err}")
endif()
file(REMOVE_RECURSE "${WORK_DIR}")

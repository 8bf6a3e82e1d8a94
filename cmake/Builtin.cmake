# Built-in configuration: one table of values, compiled twice. The release
# values are cache variables (Windows values on Windows, POSIX equivalents on
# Linux); the end-to-end twin and the demo point at paths relative to their
# working folder and at servers on this machine.
#
# To add a value: give it a release default below, add its NAME to
# QEL_BUILTIN_NAMES, a field to src/config/builtin.hpp and a line to
# src/config/builtin.cpp.in: `value({@QEL_CFG_NAME@})` for a text,
# `list({@QEL_CFG_NAME@})` for a list (a CMake list, items separated by ";").
if(WIN32)
  set(_default_print_path [[\\127.0.0.1\QELUSB]])
  set(_id_file [[C:\Nuvelstrak\Config\id_cassa.txt]])
  set(_output_share [[\\127.0.0.1\qps_out_files]])
else()
  set(_default_print_path [[/dev/usb/lp0]])
  set(_id_file [[/etc/nuvelstrak/id_cassa.txt]])
  set(_output_share [[/var/spool/qps_out_files]])
endif()
set(QEL_DEFAULT_PRINT_PATH "${_default_print_path}" CACHE STRING "Default raw print path")
set(QEL_ID_FILE "${_id_file}" CACHE STRING "File holding the workstation's cash-desk number")
set(QEL_OUTPUT_SHARE "${_output_share}" CACHE STRING "Folder (share) that /writefile writes into")

set(QEL_BUILTIN_NAMES
  DEFAULT_PRINT_PATH
  ID_FILE
  OUTPUT_SHARE
)

# Writes a source file with the table for one executable; extra arguments are
# NAME VALUE pairs that replace the release values.
function(qel_builtin_table out_var flavour)
  foreach(_name IN LISTS QEL_BUILTIN_NAMES)
    set(_value_${_name} "${QEL_${_name}}")
  endforeach()
  set(_args ${ARGN})
  while(_args)
    list(POP_FRONT _args _name _value)
    if(NOT _name IN_LIST QEL_BUILTIN_NAMES)
      message(FATAL_ERROR "qel_builtin_table: unknown built-in value ${_name}")
    endif()
    set(_value_${_name} "${_value}")
  endwhile()
  # Each value becomes C++ raw string literals, one per list item.
  foreach(_name IN LISTS QEL_BUILTIN_NAMES)
    set(_literals "")
    foreach(_item IN LISTS _value_${_name})
      string(APPEND _literals "R\"qel(${_item})qel\", ")
    endforeach()
    set(QEL_CFG_${_name} "${_literals}")
  endforeach()
  # The twin's and the demo's values may name environment variables.
  if(flavour STREQUAL "e2e" OR flavour STREQUAL "demo")
    set(QEL_CFG_TWIN true)
  else()
    set(QEL_CFG_TWIN false)
  endif()
  set(_out "${CMAKE_BINARY_DIR}/generated/builtin_${flavour}.cpp")
  configure_file("${PROJECT_SOURCE_DIR}/src/config/builtin.cpp.in" "${_out}" @ONLY)
  set(${out_var} "${_out}" PARENT_SCOPE)
endfunction()

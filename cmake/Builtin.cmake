# Built-in configuration: one table of values, compiled twice. The release
# values are cache variables (Windows values on Windows, POSIX equivalents on
# Linux); the end-to-end twin points at paths relative to its working folder.
if(WIN32)
  set(_default_print_path [[\\127.0.0.1\QELUSB]])
else()
  set(_default_print_path [[/dev/usb/lp0]])
endif()
set(QEL_DEFAULT_PRINT_PATH "${_default_print_path}" CACHE STRING "Default raw print path")

# Writes a source file with the table for one executable; extra arguments are
# NAME VALUE pairs that replace the release values.
function(qel_builtin_table out_var flavour)
  set(QEL_CFG_DEFAULT_PRINT_PATH "${QEL_DEFAULT_PRINT_PATH}")
  set(_args ${ARGN})
  while(_args)
    list(POP_FRONT _args _name _value)
    set(QEL_CFG_${_name} "${_value}")
  endwhile()
  set(_out "${CMAKE_BINARY_DIR}/generated/builtin_${flavour}.cpp")
  configure_file("${PROJECT_SOURCE_DIR}/src/config/builtin.cpp.in" "${_out}" @ONLY)
  set(${out_var} "${_out}" PARENT_SCOPE)
endfunction()

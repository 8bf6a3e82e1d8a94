# Built-in configuration: one table of values, compiled twice. The release
# values are cache variables (Windows values on Windows, POSIX equivalents on
# Linux); the end-to-end twin points at paths relative to its working folder.
#
# To add a value: give it a release default below, add its NAME to
# QEL_BUILTIN_NAMES, a field to src/config/builtin.hpp and a line to
# src/config/builtin.cpp.in: `value({@QEL_CFG_NAME@})` for a text,
# `list({@QEL_CFG_NAME@})` for a list (a CMake list, items separated by ";").
if(WIN32)
  set(_default_print_path [[\\127.0.0.1\QELUSB]])
  set(_id_file [[C:\Nuvelstrak\Config\id_cassa.txt]])
  set(_output_share [[\\127.0.0.1\qps_out_files]])
  set(_browsers [[C:\Nuvelstrak\Portable\nuvelstrak.exe]]
                [[$LOCALAPPDATA\Google\Chrome\Application\Chrome.exe]]
                [[$PROGRAMFILES\Mozilla Firefox\firefox.exe]])
else()
  set(_default_print_path [[/dev/usb/lp0]])
  set(_id_file [[/etc/nuvelstrak/id_cassa.txt]])
  set(_output_share [[/var/spool/qps_out_files]])
  set(_browsers [[/opt/nuvelstrak/portable/nuvelstrak]] [[/usr/bin/chromium]] [[/usr/bin/firefox]])
endif()
set(QEL_DEFAULT_PRINT_PATH "${_default_print_path}" CACHE STRING "Default raw print path")
set(QEL_ID_FILE "${_id_file}" CACHE STRING "File holding the workstation's cash-desk number")
set(QEL_OUTPUT_SHARE "${_output_share}" CACHE STRING "Folder (share) that /writefile writes into")
# Back-end hosts per system version, in probe order.
set(QEL_HOSTS_FISC "fisc1.nuvelstrak.example;fisc2.nuvelstrak.example;fisc3.nuvelstrak.example;fisc4.nuvelstrak.example"
    CACHE STRING "Back-end hosts of the version fisc")
set(QEL_HOSTS_NFIS "nfis1.nuvelstrak.example;nfis2.nuvelstrak.example;nfis3.nuvelstrak.example;nfis4.nuvelstrak.example"
    CACHE STRING "Back-end hosts of the version nfis")
set(QEL_HOSTS_TEST "svil;test.nuvelstrak.example" CACHE STRING "Back-end hosts of the version test")
# Browsers tried in order; "$NAME" and "${NAME}" are environment references.
set(QEL_BROWSERS "${_browsers}" CACHE STRING "Browser candidates for the web client")

set(QEL_BUILTIN_NAMES
  DEFAULT_PRINT_PATH
  ID_FILE
  OUTPUT_SHARE
  HOSTS_FISC
  HOSTS_NFIS
  HOSTS_TEST
  BROWSERS
)

# Writes a source file with the table for one executable; extra arguments are
# NAME VALUE pairs that replace the release values (a list VALUE may be
# several arguments or one with items separated by ";").
function(qel_builtin_table out_var flavour)
  foreach(_name IN LISTS QEL_BUILTIN_NAMES)
    set(_value_${_name} "${QEL_${_name}}")
  endforeach()
  # ARGN arrives flattened, so a list value's items follow its NAME one by
  # one; every known NAME starts a new value.
  set(_name "")
  foreach(_arg IN LISTS ARGN)
    if(_arg IN_LIST QEL_BUILTIN_NAMES)
      set(_name "${_arg}")
      set(_value_${_name} "")
    elseif(_name STREQUAL "")
      message(FATAL_ERROR "qel_builtin_table: unknown built-in value ${_arg}")
    else()
      list(APPEND _value_${_name} "${_arg}")
    endif()
  endforeach()
  # Each value becomes C++ raw string literals, one per list item.
  foreach(_name IN LISTS QEL_BUILTIN_NAMES)
    set(_literals "")
    foreach(_item IN LISTS _value_${_name})
      string(APPEND _literals "R\"qel(${_item})qel\", ")
    endforeach()
    set(QEL_CFG_${_name} "${_literals}")
  endforeach()
  if(flavour STREQUAL "e2e")
    set(QEL_CFG_TWIN true)
  else()
    set(QEL_CFG_TWIN false)
  endif()
  set(_out "${CMAKE_BINARY_DIR}/generated/builtin_${flavour}.cpp")
  configure_file("${PROJECT_SOURCE_DIR}/src/config/builtin.cpp.in" "${_out}" @ONLY)
  set(${out_var} "${_out}" PARENT_SCOPE)
endfunction()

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
  set(_browsers [[C:\Nuvelstrak\Portable\nuvelstrak.exe]]
                [[$LOCALAPPDATA\Google\Chrome\Application\Chrome.exe]]
                [[$PROGRAMFILES\Mozilla Firefox\firefox.exe]])
else()
  set(_default_print_path [[/dev/usb/lp0]])
  set(_id_file [[/etc/nuvelstrak/id_cassa.txt]])
  set(_output_share [[/var/spool/qps_out_files]])
  set(_browsers [[/opt/nuvelstrak/portable/nuvelstrak]] [[/usr/bin/chromium]] [[/usr/bin/firefox]])
endif()
# The download servers' hosts are configuration: replace these placeholders
# when building for a site.
set(QEL_DOWNLOAD_SOURCES
  "http://dl1.nuvelstrak.example/download/apps/qelprn/deps;http://dl2.nuvelstrak.example/download/apps/qelprn/deps"
  CACHE STRING "Base URLs of the download servers, in the order they are asked (a CMake list)")
set(QEL_DEPENDENCY_FILES "iv.exe;spdf.exe" CACHE STRING "Support executables kept current in the working directory")
# Only Windows has a standard signature check (Authenticode); elsewhere it
# would refuse every download.
if(WIN32)
  set(_verify_signature ON)
else()
  set(_verify_signature OFF)
endif()
option(QEL_VERIFY_SIGNATURE "Downloaded executables must carry a valid Authenticode signature" ${_verify_signature})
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
  DOWNLOAD_SOURCES
  DEPENDENCY_FILES
  VERIFY_SIGNATURE
  HOSTS_FISC
  HOSTS_NFIS
  HOSTS_TEST
  BROWSERS
)

# Writes a source file with the table for one executable; extra arguments are
# NAME VALUE... groups that replace the release values.
function(qel_builtin_table out_var flavour)
  foreach(_name IN LISTS QEL_BUILTIN_NAMES)
    set(_value_${_name} "${QEL_${_name}}")
  endforeach()
  # Overrides: a NAME followed by its value, or by several items for a list.
  cmake_parse_arguments(PARSE_ARGV 2 _override "" "" "${QEL_BUILTIN_NAMES}")
  if(_override_UNPARSED_ARGUMENTS)
    message(FATAL_ERROR "qel_builtin_table: unknown built-in value ${_override_UNPARSED_ARGUMENTS}")
  endif()
  foreach(_name IN LISTS QEL_BUILTIN_NAMES)
    if(DEFINED _override_${_name})
      set(_value_${_name} "${_override_${_name}}")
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

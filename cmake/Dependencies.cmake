# Boost is used header-only. The cross build cannot put /usr/include on its
# search path (it would pick up glibc headers), so it sees Boost through a
# folder holding only a link to it.
set(QEL_BOOST_INCLUDE "/usr/include" CACHE PATH "Folder that holds boost/")
if(CMAKE_CROSSCOMPILING)
  set(_boost_view "${CMAKE_BINARY_DIR}/boost-view")
  file(MAKE_DIRECTORY "${_boost_view}")
  file(CREATE_LINK "${QEL_BOOST_INCLUDE}/boost" "${_boost_view}/boost" SYMBOLIC)
  set(_boost_dir "${_boost_view}")
else()
  set(_boost_dir "${QEL_BOOST_INCLUDE}")
endif()
if(NOT EXISTS "${_boost_dir}/boost/beast.hpp")
  message(FATAL_ERROR "Boost headers not found under ${_boost_dir} (install libboost1.81-dev)")
endif()
add_library(qel_boost INTERFACE)
target_include_directories(qel_boost SYSTEM INTERFACE "${_boost_dir}")
target_compile_definitions(qel_boost INTERFACE BOOST_ALL_NO_LIB BOOST_ASIO_NO_DEPRECATED
                           BOOST_BEAST_USE_STD_STRING_VIEW)

# The Windows executable carries zlib inside: no zlib1.dll beside it.
if(WIN32)
  set(ZLIB_USE_STATIC_LIBS ON)
endif()
find_package(ZLIB REQUIRED)
find_package(Threads REQUIRED)

if(WIN32)
  set(QEL_PLATFORM win)
  set(QEL_PLATFORM_LIBS ws2_32 mswsock shell32 wintrust)
else()
  set(QEL_PLATFORM posix)
  set(QEL_PLATFORM_LIBS)
endif()

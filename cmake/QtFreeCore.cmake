# The toolkit-free core: configuring fails when a file outside src/ui includes a Qt header.
file(GLOB_RECURSE _core_files CONFIGURE_DEPENDS
     ${CMAKE_SOURCE_DIR}/src/*.h ${CMAKE_SOURCE_DIR}/src/*.cpp)
foreach(_f IN LISTS _core_files)
  if(_f MATCHES "/src/ui/")
    continue()
  endif()
  file(STRINGS ${_f} _qt_lines REGEX "^[ \t]*#[ \t]*include[ \t]*<Q[A-Za-z]")
  if(_qt_lines)
    message(FATAL_ERROR "Qt header included outside src/ui: ${_f}: ${_qt_lines}")
  endif()
endforeach()

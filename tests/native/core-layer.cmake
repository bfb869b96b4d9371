# The core (native/host/ and the time-zone names in native/time-zone-names/) is plain C++ over std
# types: none of its files includes the shell, the program's start-up code, GTK, GLib or WebKit. Run as
# cmake -DROOT=<source dir> -P core-layer.cmake.
file(GLOB _files ${ROOT}/native/host/*.h ${ROOT}/native/host/*.cpp ${ROOT}/native/time-zone-names/*.h
     ${ROOT}/native/time-zone-names/*.cpp)
if(NOT _files)
  message(FATAL_ERROR "no core files under ${ROOT}/native/host")
endif()
set(_wrong "")
foreach(_file ${_files})
  file(STRINGS ${_file} _includes REGEX "^[ \t]*#[ \t]*include")
  foreach(_line ${_includes})
    if(_line MATCHES "[\"<](shell/|app/|gtk/|gdk/|glib|gio/|webkit2?/|jsc/)")
      string(APPEND _wrong "\n  ${_file}: ${_line}")
    endif()
  endforeach()
endforeach()
if(_wrong)
  message(FATAL_ERROR "the core includes what only the shell or the program may include:${_wrong}")
endif()

# project(VERSION) is the one version of Velmora. The binary gets it through a configured header; the
# page's package.json (and its lock file) and the Python client's __version__ must say the same, and
# configuring stops with the file to fix when one of them does not (scripts/set-version.sh writes all).
set(VELMORA_VERSION ${PROJECT_VERSION})

function(_velmora_check_version file found)
  if(NOT found STREQUAL VELMORA_VERSION)
    message(FATAL_ERROR "${file} says version '${found}' but CMakeLists.txt says ${VELMORA_VERSION}: "
                        "run scripts/set-version.sh ${VELMORA_VERSION} (or the version you mean)")
  endif()
endfunction()

foreach(_json src-frontend/package.json src-frontend/package-lock.json)
  if(EXISTS ${CMAKE_SOURCE_DIR}/${_json})
    set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/${_json})
    file(READ ${CMAKE_SOURCE_DIR}/${_json} _text)
    string(JSON _found ERROR_VARIABLE _error GET "${_text}" version)
    _velmora_check_version(${_json} "${_found}")
  endif()
endforeach()
if(EXISTS ${CMAKE_SOURCE_DIR}/src-frontend/package-lock.json)
  string(JSON _found ERROR_VARIABLE _error GET "${_text}" packages "" version)
  _velmora_check_version("src-frontend/package-lock.json (packages[\"\"])" "${_found}")
endif()

set(_init ${CMAKE_SOURCE_DIR}/clients/python/velmora/__init__.py)
if(EXISTS ${_init})
  set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${_init})
  file(STRINGS ${_init} _line REGEX "^__version__ = ")
  string(REGEX REPLACE "^__version__ = \"([^\"]*)\".*" "\\1" _found "${_line}")
  _velmora_check_version(clients/python/velmora/__init__.py "${_found}")
endif()

# Installing Velmora and packaging it.
#   cmake --install build [--prefix P]     the program, its man page, desktop entry and icons
#   cmake --build build --target package   the Debian package build/velmora_<version>_<arch>.deb
#   cmake --build build --target wheel     the Python client as build/dist/velmora-<version>-py3-none-any.whl
include(GNUInstallDirs)

set(_packaging ${CMAKE_BINARY_DIR}/packaging)
file(MAKE_DIRECTORY ${_packaging})

# The man page gets the version filled in and is installed compressed, as Debian keeps man pages.
configure_file(${CMAKE_SOURCE_DIR}/packaging/velmora.1.in ${_packaging}/velmora.1 @ONLY)
find_program(GZIP_EXECUTABLE gzip REQUIRED)
add_custom_command(
  OUTPUT ${_packaging}/velmora.1.gz
  COMMAND ${GZIP_EXECUTABLE} -9 -n -f -k ${_packaging}/velmora.1
  DEPENDS ${_packaging}/velmora.1
  VERBATIM)
add_custom_target(velmora_man ALL DEPENDS ${_packaging}/velmora.1.gz)

if(TARGET velmora)
  install(TARGETS velmora RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
endif()
install(FILES ${_packaging}/velmora.1.gz DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)
install(FILES ${CMAKE_SOURCE_DIR}/packaging/velmora.desktop DESTINATION ${CMAKE_INSTALL_DATADIR}/applications)
foreach(_size 16 32 128 256)
  install(FILES ${CMAKE_SOURCE_DIR}/icons/velmora-${_size}.png
          DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor/${_size}x${_size}/apps RENAME velmora.png)
endforeach()
# Velmora's licence and those of what is compiled into the program (the chart library, the fonts), in
# Debian's machine-readable copyright format.
install(FILES ${CMAKE_SOURCE_DIR}/packaging/copyright DESTINATION ${CMAKE_INSTALL_DOCDIR})
# The chart library is compiled into the program; its licence travels with it.
install(FILES ${VELMORA_PAGE_DIR}/node_modules/lightweight-charts/LICENSE
        DESTINATION ${CMAKE_INSTALL_DOCDIR} RENAME lightweight-charts.LICENSE OPTIONAL)

# The Debian package: what it depends on is read from the binary's shared libraries (dpkg-shlibdeps).
set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME velmora)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_VENDOR "Velmora")
set(CPACK_PACKAGE_CONTACT "Velmora developers <velmora@localhost>")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "chart terminal driven by another program over standard input")
# CPack puts the summary on the Description line and this text under it.
set(CPACK_DEBIAN_PACKAGE_DESCRIPTION
  "Velmora shows up to four financial charts with legends, overlays, trading panels and an\n"
  "indicator catalogue in one window. A controlling program (a trading bot, a backtester) starts it,\n"
  "writes JSON commands to its standard input and reads the user's actions, screenshots and log\n"
  "records as JSON lines on its standard output.")
string(REPLACE ";" "" CPACK_DEBIAN_PACKAGE_DESCRIPTION "${CPACK_DEBIAN_PACKAGE_DESCRIPTION}")
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_PACKAGE_SECTION misc)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_STRIP_FILES ON)
include(CPack)

# The Python client's wheel, built by setuptools in a virtual environment from Debian's wheels of
# setuptools and wheel (/usr/share/python-wheels), without a package index. Debian's setuptools wheel
# carries Debian's patches and works only with Debian's own interpreter, hence /usr/bin/python3 when
# there is one. A copy of the client is built so that setuptools' work files stay out of the tree.
find_package(Python3 3.9 COMPONENTS Interpreter)
if(Python3_FOUND)
  set(VELMORA_PYTHON_WHEELS /usr/share/python-wheels CACHE PATH "Folder of wheels pip may install build requirements from")
  if(EXISTS /usr/bin/python3)
    set(_wheel_python /usr/bin/python3)
  else()
    set(_wheel_python ${Python3_EXECUTABLE})
  endif()
  set(VELMORA_WHEEL_PYTHON ${_wheel_python} CACHE FILEPATH "Python interpreter that builds and installs the client's wheel")
  set(VELMORA_WHEEL ${CMAKE_BINARY_DIR}/dist/velmora-${PROJECT_VERSION}-py3-none-any.whl)
  set(_venv ${CMAKE_BINARY_DIR}/python-build-venv)
  file(GLOB_RECURSE _client_sources CONFIGURE_DEPENDS
    ${CMAKE_SOURCE_DIR}/clients/python/velmora/*.py ${CMAKE_SOURCE_DIR}/clients/python/velmora/py.typed
    ${CMAKE_SOURCE_DIR}/clients/python/velmora_demo/*.py)
  add_custom_command(
    OUTPUT ${_venv}/bin/python
    COMMAND ${VELMORA_WHEEL_PYTHON} -m venv --clear ${_venv}
    COMMENT "Creating the virtual environment that builds the Python wheel"
    VERBATIM)
  add_custom_command(
    OUTPUT ${VELMORA_WHEEL}
    COMMAND ${CMAKE_COMMAND} -E rm -rf ${_packaging}/python ${VELMORA_WHEEL}
    COMMAND ${CMAKE_COMMAND} -E copy_directory ${CMAKE_SOURCE_DIR}/clients/python ${_packaging}/python
    COMMAND ${CMAKE_COMMAND} -E rm -rf ${_packaging}/python/build
    COMMAND ${CMAKE_COMMAND} -E env PIP_NO_INDEX=1 PIP_FIND_LINKS=${VELMORA_PYTHON_WHEELS} PIP_DISABLE_PIP_VERSION_CHECK=1
            ${_venv}/bin/python -m pip wheel --quiet --no-deps --wheel-dir ${CMAKE_BINARY_DIR}/dist ${_packaging}/python
    DEPENDS ${_venv}/bin/python ${_client_sources} ${CMAKE_SOURCE_DIR}/clients/python/pyproject.toml
            ${CMAKE_SOURCE_DIR}/clients/python/README.md
    COMMENT "Building the Python wheel"
    VERBATIM)
  add_custom_target(wheel DEPENDS ${VELMORA_WHEEL})
endif()

# Builds the page with npm: `npm ci` when package-lock.json changed, then `npm run build`.
# Produces the target `velmora_page` and the list VELMORA_PAGE_FILES (absolute paths in dist/).
find_program(NPM_EXECUTABLE npm REQUIRED)
find_program(NODE_EXECUTABLE node REQUIRED)

set(VELMORA_PAGE_DIR ${CMAKE_SOURCE_DIR}/src-frontend)
set(VELMORA_PAGE_DIST ${VELMORA_PAGE_DIR}/dist)
set(VELMORA_PAGE_FILES
  ${VELMORA_PAGE_DIST}/index.html
  ${VELMORA_PAGE_DIST}/terminal.css
  ${VELMORA_PAGE_DIST}/app.min.js
  ${VELMORA_PAGE_DIST}/lightweight-charts.js
  # The page's fonts (copied from their npm packages by build.mjs) and their licences.
  ${VELMORA_PAGE_DIST}/inter-latin-400-normal.woff2
  ${VELMORA_PAGE_DIST}/inter-latin-500-normal.woff2
  ${VELMORA_PAGE_DIST}/inter-latin-600-normal.woff2
  ${VELMORA_PAGE_DIST}/inter-latin-700-normal.woff2
  ${VELMORA_PAGE_DIST}/jetbrains-mono-latin-400-normal.woff2
  ${VELMORA_PAGE_DIST}/jetbrains-mono-latin-600-normal.woff2
  ${VELMORA_PAGE_DIST}/inter-LICENSE.txt
  ${VELMORA_PAGE_DIST}/jetbrains-mono-LICENSE.txt)

file(GLOB_RECURSE _page_sources CONFIGURE_DEPENDS
  ${VELMORA_PAGE_DIR}/src/*.ts
  ${VELMORA_PAGE_DIR}/styles/*.css)

set(_npm_stamp ${VELMORA_PAGE_DIR}/node_modules/.package-lock.json)
add_custom_command(
  OUTPUT ${_npm_stamp}
  COMMAND ${NPM_EXECUTABLE} ci --no-audit --no-fund --loglevel=error
  DEPENDS ${VELMORA_PAGE_DIR}/package-lock.json ${VELMORA_PAGE_DIR}/package.json
  WORKING_DIRECTORY ${VELMORA_PAGE_DIR}
  COMMENT "Installing the page's npm packages"
  VERBATIM)

add_custom_command(
  OUTPUT ${VELMORA_PAGE_FILES}
  COMMAND ${NPM_EXECUTABLE} run --silent build
  DEPENDS ${_npm_stamp} ${_page_sources}
    ${VELMORA_PAGE_DIR}/index.html ${VELMORA_PAGE_DIR}/build.mjs ${VELMORA_PAGE_DIR}/layers.mjs
    ${VELMORA_PAGE_DIR}/tsconfig.json
  WORKING_DIRECTORY ${VELMORA_PAGE_DIR}
  COMMENT "Building the page (esbuild)"
  VERBATIM)

add_custom_target(velmora_page ALL DEPENDS ${VELMORA_PAGE_FILES})

# Strict type check of the page sources; part of the default build so type errors fail it.
set(_tsc_stamp ${CMAKE_BINARY_DIR}/page-typecheck.stamp)
add_custom_command(
  OUTPUT ${_tsc_stamp}
  COMMAND ${NPM_EXECUTABLE} run --silent typecheck
  COMMAND ${CMAKE_COMMAND} -E touch ${_tsc_stamp}
  DEPENDS ${_npm_stamp} ${_page_sources} ${VELMORA_PAGE_DIR}/tsconfig.json
  WORKING_DIRECTORY ${VELMORA_PAGE_DIR}
  COMMENT "Type-checking the page"
  VERBATIM)
add_custom_target(velmora_page_typecheck ALL DEPENDS ${_tsc_stamp})

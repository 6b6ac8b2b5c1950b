# Builds the page: its packages (ui_packages.cmake), then `npm run build` (which writes ui/dist).
# Run by the build, not by hand:
#   cmake -DUI_DIR=... -DNPM=... -DSTAMP=... -DVERSION=... -P build_ui.cmake
# The page shows VERSION, the project's version, which it gets through KESTRIN_VERSION.
include("${CMAKE_CURRENT_LIST_DIR}/ui_packages.cmake")
execute_process(COMMAND "${CMAKE_COMMAND}" -E env "KESTRIN_VERSION=${VERSION}" "${NPM}" run build --silent
                WORKING_DIRECTORY "${UI_DIR}" RESULT_VARIABLE status)
if(NOT status EQUAL 0 OR NOT EXISTS "${UI_DIR}/dist/index.html")
  message(FATAL_ERROR "npm run build failed in ${UI_DIR} (status ${status})")
endif()
get_filename_component(stamp_dir "${STAMP}" DIRECTORY)
file(MAKE_DIRECTORY "${stamp_dir}")
file(TOUCH "${STAMP}")

# Builds the page: `npm ci` from the committed lockfile when node_modules is missing or older
# than the lockfile, then `npm run build` (which writes ui/dist). Run by the build, not by hand:
#   cmake -DUI_DIR=... -DNPM=... -DSTAMP=... -DVERSION=... -P build_ui.cmake
# The page shows VERSION, the project's version, which it gets through KESTRIN_VERSION.
set(installed "${UI_DIR}/node_modules/.package-lock.json")
if(NOT EXISTS "${installed}" OR "${UI_DIR}/package-lock.json" IS_NEWER_THAN "${installed}")
  message(STATUS "Installing the page's packages (npm ci)")
  execute_process(COMMAND "${NPM}" ci --no-audit --no-fund --loglevel=error
                  WORKING_DIRECTORY "${UI_DIR}" RESULT_VARIABLE status)
  if(NOT status EQUAL 0)
    message(FATAL_ERROR "npm ci failed in ${UI_DIR} (status ${status})")
  endif()
endif()
execute_process(COMMAND "${CMAKE_COMMAND}" -E env "KESTRIN_VERSION=${VERSION}" "${NPM}" run build --silent
                WORKING_DIRECTORY "${UI_DIR}" RESULT_VARIABLE status)
if(NOT status EQUAL 0 OR NOT EXISTS "${UI_DIR}/dist/index.html")
  message(FATAL_ERROR "npm run build failed in ${UI_DIR} (status ${status})")
endif()
get_filename_component(stamp_dir "${STAMP}" DIRECTORY)
file(MAKE_DIRECTORY "${stamp_dir}")
file(TOUCH "${STAMP}")

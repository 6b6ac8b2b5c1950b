# Installs the page's packages: `npm ci` from the committed lockfile when node_modules is missing
# or older than the lockfile. Part of building the page (build_ui.cmake), and run on its own by
# `make lint`, whose page checks need the packages but not the page:
#   cmake -DUI_DIR=... -DNPM=... -P ui_packages.cmake
set(installed "${UI_DIR}/node_modules/.package-lock.json")
if(NOT EXISTS "${installed}" OR "${UI_DIR}/package-lock.json" IS_NEWER_THAN "${installed}")
  message(STATUS "Installing the page's packages (npm ci)")
  execute_process(COMMAND "${NPM}" ci --no-audit --no-fund --loglevel=error
                  WORKING_DIRECTORY "${UI_DIR}" RESULT_VARIABLE status)
  if(NOT status EQUAL 0)
    message(FATAL_ERROR "npm ci failed in ${UI_DIR} (status ${status})")
  endif()
endif()

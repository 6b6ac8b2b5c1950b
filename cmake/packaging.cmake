# What a desktop and a package need beside the two programs: the desktop entry, the icon, the
# AppStream metadata, the man page and the shell completions, and the Debian package made from
# them with CPack (`make deb`). The version is the project's; nothing here restates it.

set(KESTRIN_DATA_DIR ${PROJECT_SOURCE_DIR}/data)
set(KESTRIN_GENERATED_DIR ${PROJECT_BINARY_DIR}/data)
# The day of this version, in the forms the metadata and the changelog want.
execute_process(COMMAND date -u -d ${KESTRIN_RELEASE_DATE} "+%a, %d %b %Y 00:00:00 +0000"
                OUTPUT_VARIABLE KESTRIN_RELEASE_DATE_RFC2822 OUTPUT_STRIP_TRAILING_WHITESPACE
                COMMAND_ERROR_IS_FATAL ANY)

configure_file(${KESTRIN_DATA_DIR}/app.kestrin.Kestrin.metainfo.xml.in
               ${KESTRIN_GENERATED_DIR}/${KESTRIN_APP_ID}.metainfo.xml @ONLY)
configure_file(${KESTRIN_DATA_DIR}/kestrin.1.in ${KESTRIN_GENERATED_DIR}/kestrin.1 @ONLY)
configure_file(${KESTRIN_DATA_DIR}/changelog.in ${KESTRIN_GENERATED_DIR}/changelog @ONLY)

# Debian keeps manual pages and changelogs compressed, reproducibly (no name, no time stamp).
set(_compressed)
foreach(name kestrin.1 changelog)
  add_custom_command(
    OUTPUT ${KESTRIN_GENERATED_DIR}/${name}.gz
    COMMAND gzip -9 -n -c ${KESTRIN_GENERATED_DIR}/${name} > ${KESTRIN_GENERATED_DIR}/${name}.gz
    DEPENDS ${KESTRIN_GENERATED_DIR}/${name}
    VERBATIM)
  list(APPEND _compressed ${KESTRIN_GENERATED_DIR}/${name}.gz)
endforeach()
add_custom_target(kestrin_data DEPENDS ${_compressed})
# Whatever builds the program builds what installs beside it.
add_dependencies(kestrin kestrin_data)

install(FILES ${KESTRIN_DATA_DIR}/${KESTRIN_APP_ID}.desktop
        DESTINATION ${CMAKE_INSTALL_DATADIR}/applications)
install(FILES ${KESTRIN_DATA_DIR}/${KESTRIN_APP_ID}.svg
        DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor/scalable/apps)
install(FILES ${KESTRIN_GENERATED_DIR}/${KESTRIN_APP_ID}.metainfo.xml
        DESTINATION ${CMAKE_INSTALL_DATADIR}/metainfo)
install(FILES ${KESTRIN_GENERATED_DIR}/kestrin.1.gz DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)
install(FILES ${KESTRIN_DATA_DIR}/completions/kestrin.bash
        DESTINATION ${CMAKE_INSTALL_DATADIR}/bash-completion/completions RENAME kestrin)
install(FILES ${KESTRIN_DATA_DIR}/completions/_kestrin
        DESTINATION ${CMAKE_INSTALL_DATADIR}/zsh/vendor-completions)
install(FILES ${KESTRIN_DATA_DIR}/completions/kestrin.fish
        DESTINATION ${CMAKE_INSTALL_DATADIR}/fish/vendor_completions.d)
install(FILES ${KESTRIN_DATA_DIR}/copyright ${KESTRIN_GENERATED_DIR}/changelog.gz
        DESTINATION ${CMAKE_INSTALL_DOCDIR})

# `make deb` builds what the package holds and no more: installing does not build every target.
set(CMAKE_SKIP_INSTALL_ALL_DEPENDENCY ON)

set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME kestrin)
set(CPACK_PACKAGE_VENDOR "The Kestrin developers")
set(CPACK_PACKAGE_CONTACT "The Kestrin developers <developers@kestrin.app>")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "disk space map that explains folders and cleans caches safely")
set(CPACK_PACKAGE_DIRECTORY ${PROJECT_BINARY_DIR})
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_STRIP_FILES ON)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION utils)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_PACKAGE_HOMEPAGE ${KESTRIN_HOMEPAGE})
# Depends comes from the libraries the programs link, as dpkg-shlibdeps finds them.
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
# gio empties the Trash; xdg-open opens a folder or the page where GIO cannot.
set(CPACK_DEBIAN_PACKAGE_RECOMMENDS "libglib2.0-bin, xdg-utils")
# The long description; CPack puts the summary above it as the synopsis.
set(CPACK_PACKAGE_DESCRIPTION
    "Kestrin scans a folder in parallel and draws what uses the space as a
two-ring map beside a list of the largest items. Each item is coloured by
how safe it is to remove and explained in plain words: what it is, whether
it comes back and which program owns it.
.
Caches that are safe to remove are cleaned with one click, by the owner's
own cleanup command where there is one, otherwise by moving them to the
Trash. Personal files, secrets and settings are never offered. Without a
display, Kestrin serves its page to a browser on this computer; nothing
leaves the machine.")
include(CPack)

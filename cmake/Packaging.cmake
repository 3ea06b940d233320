# Installing the tool as a desktop program (cmake --install) and its Debian package
# (cpack -G DEB). Everything installed comes from packaging/ and from the programs' targets.
include(GNUInstallDirs)

set(TRAVO_PACKAGE_NAME travo-configurador)
set(TRAVO_PACKAGING_DIR ${PROJECT_SOURCE_DIR}/packaging)
# The component id software centres know the configurator by; its metainfo file is named after it.
set(TRAVO_APP_ID invalid.example.travo.configurador)

# The installed programs, each with its manual page packaging/man/<program>.1. A program this
# build does not define (the Qt ones in a build without Qt) is left out.
set(TRAVO_INSTALLED_PROGRAMS
    travo-configurador travo-headless-session travo-emulator travo-image travo-cli)

# Manual pages and the changelog are installed gzip-compressed, as Debian keeps them; -n keeps
# the package the same from one build to the next. Each text is configured into the build tree
# first (@PROJECT_VERSION@ in the manual pages).
set(travo_compressed)
function(travo_compressed_copy source copy)
    configure_file(${source} ${copy} @ONLY)
    add_custom_command(OUTPUT ${copy}.gz COMMAND gzip -9nkf ${copy} DEPENDS ${copy} VERBATIM)
    set(travo_compressed ${travo_compressed} ${copy}.gz PARENT_SCOPE)
endfunction()

foreach(program IN LISTS TRAVO_INSTALLED_PROGRAMS)
    if(NOT TARGET ${program})
        continue()
    endif()
    install(TARGETS ${program} RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
    set(page ${CMAKE_CURRENT_BINARY_DIR}/man/${program}.1)
    travo_compressed_copy(${TRAVO_PACKAGING_DIR}/man/${program}.1 ${page})
    install(FILES ${page}.gz DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)
endforeach()

# The desktop menu entry, its icon and the software centre's description.
if(TARGET travo-configurador)
    install(FILES ${TRAVO_PACKAGING_DIR}/travo-configurador.desktop
            DESTINATION ${CMAKE_INSTALL_DATADIR}/applications)
    install(FILES ${TRAVO_PACKAGING_DIR}/travo-configurador.svg
            DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor/scalable/apps)
    install(FILES ${TRAVO_PACKAGING_DIR}/${TRAVO_APP_ID}.metainfo.xml
            DESTINATION ${CMAKE_INSTALL_DATADIR}/metainfo)
endif()

# The page, built apart by scripts/web-build.sh (emscripten): given its folder in
# TRAVO_WEB_SITE, installed in share/travo-configurador/web as the hosting archive holds it (the
# site with our licence and the notices of emscripten and nlohmann/json, whose code its core
# carries), with travo-web, which serves it on this computer through Node.js.
set(TRAVO_WEB_SITE "" CACHE PATH "A built page to install with travo-web (build/web/site); empty: none")
set(travo_web_copyright "")
if(TRAVO_WEB_SITE)
    if(NOT EXISTS ${TRAVO_WEB_SITE}/sw.js)
        message(FATAL_ERROR "TRAVO_WEB_SITE (${TRAVO_WEB_SITE}) holds no built page: run scripts/web-build.sh")
    endif()
    set(web_share ${CMAKE_INSTALL_DATADIR}/${TRAVO_PACKAGE_NAME})
    install(DIRECTORY ${TRAVO_WEB_SITE}/ DESTINATION ${web_share}/web)
    install(FILES ${PROJECT_SOURCE_DIR}/LICENSE DESTINATION ${web_share}/web RENAME LICENSE.txt)
    install(FILES ${TRAVO_PACKAGING_DIR}/web/THIRD-PARTY.txt DESTINATION ${web_share}/web)
    install(FILES /usr/share/doc/emscripten/copyright DESTINATION ${web_share}/web/licenses
            RENAME emscripten-copyright.txt)
    install(FILES /usr/share/doc/nlohmann-json3-dev/copyright DESTINATION ${web_share}/web/licenses
            RENAME nlohmann-json-copyright.txt)
    install(FILES ${PROJECT_SOURCE_DIR}/web/serve.mjs DESTINATION ${web_share})
    install(PROGRAMS ${TRAVO_PACKAGING_DIR}/travo-web DESTINATION ${CMAKE_INSTALL_BINDIR})
    travo_compressed_copy(${TRAVO_PACKAGING_DIR}/man/travo-web.1 ${CMAKE_CURRENT_BINARY_DIR}/man/travo-web.1)
    install(FILES ${CMAKE_CURRENT_BINARY_DIR}/man/travo-web.1.gz DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)
    install(FILES ${PROJECT_SOURCE_DIR}/docs/web-hosting.md
            DESTINATION ${CMAKE_INSTALL_DATADIR}/doc/${TRAVO_PACKAGE_NAME})
    set(travo_web_copyright "
Files: usr/share/travo-configurador/web/src/travo-core.mjs
 usr/share/travo-configurador/web/src/travo-core.wasm
Copyright: 2026 Equipe Configurador TRAVO
 2010-2022 The Emscripten Authors
 2013-2022 Niels Lohmann
License: Expat
Comment: The page's core, with emscripten's runtime and its C and C++ libraries (emscripten is
 also available under the University of Illinois/NCSA Open Source Licence) and nlohmann/json
 compiled in. Their notices in full: /usr/share/travo-configurador/web/THIRD-PARTY.txt and
 /usr/share/travo-configurador/web/licenses/.
")
endif()

# The package's copyright file, in Debian's machine-readable format, from LICENSE (MIT, which
# Debian calls Expat): each line of the text indented by one space, blank lines as " .".
file(READ ${PROJECT_SOURCE_DIR}/LICENSE travo_license)
string(STRIP "${travo_license}" travo_license)
string(REGEX REPLACE "\n\n" "\n.\n" travo_license "${travo_license}")
string(REPLACE "\n" "\n " travo_license "${travo_license}")
file(WRITE ${CMAKE_CURRENT_BINARY_DIR}/copyright
"Format: https://www.debian.org/doc/packaging-manuals/copyright-format/1.0/
Upstream-Name: travo-configurador

Files: *
Copyright: 2026 Equipe Configurador TRAVO
License: Expat
 ${travo_license}
${travo_web_copyright}")
install(FILES ${CMAKE_CURRENT_BINARY_DIR}/copyright
        DESTINATION ${CMAKE_INSTALL_DATADIR}/doc/${TRAVO_PACKAGE_NAME})

# The package's documentation.
set(changelog ${CMAKE_CURRENT_BINARY_DIR}/changelog)
travo_compressed_copy(${TRAVO_PACKAGING_DIR}/changelog ${changelog})
add_custom_target(travo-compressed-docs ALL DEPENDS ${travo_compressed})
install(FILES ${TRAVO_PACKAGING_DIR}/README.Debian ${changelog}.gz
              ${PROJECT_SOURCE_DIR}/docs/ports.md ${PROJECT_SOURCE_DIR}/docs/emulator.md
        DESTINATION ${CMAKE_INSTALL_DATADIR}/doc/${TRAVO_PACKAGE_NAME})

# The Debian package. Its library dependencies are read from the binaries by dpkg-shlibdeps;
# the framework's Portuguese dialogs (qtbase_pt_BR.qm, loaded at start-up) come from a package
# no binary links against, so it is named here. So is the package of the offscreen platform
# plugin travo-cli check loads at run time (libqoffscreen.so, shipped in libqt6gui6 on Debian 12).
set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME ${TRAVO_PACKAGE_NAME})
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_VENDOR "Equipe Configurador TRAVO")
set(CPACK_PACKAGE_CONTACT "Equipe Configurador TRAVO <configurador@example.invalid>")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY
    "TRAVO tracker configurator / configurador de rastreadores TRAVO")
set(CPACK_PACKAGE_DESCRIPTION_FILE ${TRAVO_PACKAGING_DIR}/description.txt)
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_STRIP_FILES ON)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION electronics)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
# Qt's SQL drivers are plugins, which the shared-library dependencies do not see: SQLite's for
# the history itself, PostgreSQL's for a team's server (only where one is set).
set(CPACK_DEBIAN_PACKAGE_DEPENDS "qt6-translations-l10n, libqt6gui6, libqt6sql6-sqlite")
# travo-web serves the page with Node.js; nothing else needs it.
set(CPACK_DEBIAN_PACKAGE_RECOMMENDS "libqt6sql6-psql")
if(TRAVO_WEB_SITE)
    string(APPEND CPACK_DEBIAN_PACKAGE_RECOMMENDS ", nodejs")
endif()
include(CPack)

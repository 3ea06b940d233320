# The Windows installer (NSIS) and a zip of the same folder, both made by CPack from one flat
# installation folder: the programs, the Qt and mingw-w64 runtime DLLs they need and only those,
# the platform, style and SQL driver plugins (PostgreSQL's with libpq and OpenSSL), Debian's
# Portuguese Qt translations, qt.conf, the licence texts.
set(TRAVO_PACKAGE_NAME travo-configurador)
set(TRAVO_PACKAGING_DIR ${PROJECT_SOURCE_DIR}/packaging)

set(TRAVO_WINDOWS_PROGRAMS travo-configurador travo-cli travo-image travo-headless-session)
install(TARGETS ${TRAVO_WINDOWS_PROGRAMS} RUNTIME DESTINATION .)

# Qt: the libraries the programs link and the plugins they load.
install(FILES
    ${TRAVO_QT_WINDOWS}/bin/Qt6Core.dll
    ${TRAVO_QT_WINDOWS}/bin/Qt6Gui.dll
    ${TRAVO_QT_WINDOWS}/bin/Qt6Widgets.dll
    ${TRAVO_QT_WINDOWS}/bin/Qt6Sql.dll
    DESTINATION .)
install(FILES
    ${TRAVO_QT_WINDOWS}/plugins/platforms/qwindows.dll
    # travo-cli check writes the report's PDF on the offscreen platform.
    ${TRAVO_QT_WINDOWS}/plugins/platforms/qoffscreen.dll
    DESTINATION plugins/platforms)
install(FILES ${TRAVO_QT_WINDOWS}/plugins/styles/qwindowsvistastyle.dll DESTINATION plugins/styles)
# The SQLite driver, with SQLite built into it (no sqlite3.dll beside it).
install(FILES ${TRAVO_QT_WINDOWS}/plugins/sqldrivers/qsqlite.dll DESTINATION plugins/sqldrivers)
# The PostgreSQL driver (scripts/windows/build-pq.sh): the plugin imports libpq.dll, which
# imports OpenSSL's two DLLs; those three sit beside the programs, where Windows looks first.
install(FILES ${TRAVO_PQ_WINDOWS}/plugins/sqldrivers/qsqlpsql.dll DESTINATION plugins/sqldrivers)
install(FILES
    ${TRAVO_PQ_WINDOWS}/bin/libpq.dll
    ${TRAVO_PQ_WINDOWS}/bin/libssl-3-x64.dll
    ${TRAVO_PQ_WINDOWS}/bin/libcrypto-3-x64.dll
    DESTINATION .)
install(FILES /usr/share/qt6/translations/qtbase_pt_BR.qm DESTINATION translations)
install(FILES ${TRAVO_PACKAGING_DIR}/windows/qt.conf DESTINATION .)

# The compiler's runtime, as mingw-w64 builds Qt and the programs against it.
foreach(dll libstdc++-6.dll libgcc_s_seh-1.dll libwinpthread-1.dll)
    execute_process(COMMAND ${CMAKE_CXX_COMPILER} -print-file-name=${dll}
                    OUTPUT_VARIABLE path OUTPUT_STRIP_TRAILING_WHITESPACE)
    if(NOT IS_ABSOLUTE "${path}")
        find_file(path ${dll} PATHS /usr/${TRAVO_MINGW_PREFIX}/lib NO_DEFAULT_PATH REQUIRED)
    endif()
    install(FILES ${path} DESTINATION .)
    unset(path CACHE)
endforeach()

# Licences: ours, and what is shipped of others (Qt under the LGPL-3, used as shared DLLs that
# can be replaced; the compiler's runtime under its own terms; libpq under the PostgreSQL
# Licence and OpenSSL under the Apache License 2.0, their texts from the sources they were built
# from; SQLite, in the public domain, needs no licence text: THIRD-PARTY.txt says where it comes
# from).
install(FILES ${PROJECT_SOURCE_DIR}/LICENSE DESTINATION . RENAME LICENSE.txt)
install(FILES ${TRAVO_PACKAGING_DIR}/windows/THIRD-PARTY.txt DESTINATION .)
install(FILES /usr/share/common-licenses/LGPL-3 DESTINATION licenses RENAME LGPL-3.txt)
install(FILES /usr/share/common-licenses/GPL-3 DESTINATION licenses RENAME GPL-3.txt)
install(FILES /usr/share/doc/libqt6core6/copyright DESTINATION licenses
        RENAME qt6-base-copyright.txt)
install(FILES /usr/share/doc/gcc-mingw-w64-base/copyright DESTINATION licenses
        RENAME gcc-runtime-copyright.txt)
install(FILES /usr/share/doc/mingw-w64-common/copyright DESTINATION licenses
        RENAME mingw-w64-copyright.txt)
install(FILES ${TRAVO_PQ_WINDOWS}/licenses/postgresql-copyright.txt
              ${TRAVO_PQ_WINDOWS}/licenses/Apache-2.0.txt
        DESTINATION licenses)
install(FILES ${PROJECT_SOURCE_DIR}/README.md ${PROJECT_SOURCE_DIR}/docs/ports.md
        DESTINATION docs)

set(CPACK_GENERATOR NSIS ZIP)
set(CPACK_PACKAGE_NAME ${TRAVO_PACKAGE_NAME})
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_VENDOR "Equipe Configurador TRAVO")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "Configurador TRAVO-MICRO")
set(CPACK_PACKAGE_FILE_NAME ${TRAVO_PACKAGE_NAME}-${PROJECT_VERSION}-win64)
set(CPACK_PACKAGE_INSTALL_DIRECTORY "Configurador TRAVO-MICRO")
set(CPACK_PACKAGE_INSTALL_REGISTRY_KEY "Configurador TRAVO-MICRO")
set(CPACK_RESOURCE_FILE_LICENSE ${PROJECT_SOURCE_DIR}/LICENSE)
set(CPACK_STRIP_FILES ON)
set(CPACK_INCLUDE_TOPLEVEL_DIRECTORY ON)

set(CPACK_NSIS_PACKAGE_NAME "Configurador TRAVO-MICRO")
set(CPACK_NSIS_DISPLAY_NAME "Configurador TRAVO-MICRO")
set(CPACK_NSIS_INSTALL_ROOT "$PROGRAMFILES64")
set(CPACK_NSIS_MUI_ICON ${TRAVO_WINDOWS_ICON})
set(CPACK_NSIS_MUI_UNIICON ${TRAVO_WINDOWS_ICON})
set(CPACK_NSIS_INSTALLED_ICON_NAME travo-configurador.exe)
set(CPACK_NSIS_MENU_LINKS travo-configurador.exe "Configurador TRAVO-MICRO")
set(CPACK_NSIS_ENABLE_UNINSTALL_BEFORE_INSTALL ON)
set(CPACK_NSIS_MODIFY_PATH OFF)
# A 64-bit installer (Debian's makensis defaults to the 32-bit stub, which needs 32-bit Windows
# support): makensis through a wrapper that asks for the amd64 stub.
set(CPACK_NSIS_EXECUTABLE ${TRAVO_PACKAGING_DIR}/windows/makensis-amd64)
include(CPack)

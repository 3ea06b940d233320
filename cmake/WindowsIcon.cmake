# The configurator's icon for Windows: packaging/travo-configurador.svg rendered at the sizes
# Explorer and the Start menu use (rsvg-convert), packed into one .ico (ImageMagick), and a
# resource script that gives it to the program and the installer.
find_program(TRAVO_RSVG rsvg-convert REQUIRED)
find_program(TRAVO_MAGICK convert REQUIRED)
set(TRAVO_WINDOWS_ICON ${CMAKE_BINARY_DIR}/travo-configurador.ico)
set(svg ${PROJECT_SOURCE_DIR}/packaging/travo-configurador.svg)
set(pngs)
foreach(size 16 24 32 48 64 256)
    set(png ${CMAKE_BINARY_DIR}/icon/travo-configurador-${size}.png)
    add_custom_command(OUTPUT ${png}
        COMMAND ${CMAKE_COMMAND} -E make_directory ${CMAKE_BINARY_DIR}/icon
        COMMAND ${TRAVO_RSVG} -w ${size} -h ${size} -o ${png} ${svg}
        DEPENDS ${svg} VERBATIM)
    list(APPEND pngs ${png})
endforeach()
add_custom_command(OUTPUT ${TRAVO_WINDOWS_ICON}
    COMMAND ${TRAVO_MAGICK} ${pngs} ${TRAVO_WINDOWS_ICON}
    DEPENDS ${pngs} VERBATIM)
set(TRAVO_WINDOWS_RC ${CMAKE_BINARY_DIR}/travo-configurador.rc)
file(WRITE ${TRAVO_WINDOWS_RC}.in "IDI_ICON1 ICON \"${TRAVO_WINDOWS_ICON}\"\n")
configure_file(${TRAVO_WINDOWS_RC}.in ${TRAVO_WINDOWS_RC} COPYONLY)
# The programs that take the resource depend on this target, so the icon exists before windres.
add_custom_target(travo-windows-icon DEPENDS ${TRAVO_WINDOWS_ICON})

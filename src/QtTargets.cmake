set(CMAKE_AUTOMOC ON)

# serial: the port service and the port scan.
add_library(serial STATIC
    link/SerialStub.cpp
)
target_link_libraries(serial PUBLIC core Qt6::Core Qt6::SerialPort)
target_compile_options(serial PRIVATE ${TRAVO_WARNINGS})

# gui: the windows.
add_library(gui STATIC
    ui/GuiStub.cpp
)
target_link_libraries(gui PUBLIC serial Qt6::Widgets)
target_compile_options(gui PRIVATE ${TRAVO_WARNINGS})

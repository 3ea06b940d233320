set(CMAKE_AUTOMOC ON)

# serial: the port service and the port scan.
add_library(serial STATIC
    link/ComPort.cpp
    link/PortScan.cpp
)
target_link_libraries(serial PUBLIC core portmap Qt6::Core Qt6::SerialPort)
target_compile_options(serial PRIVATE ${TRAVO_WARNINGS})

# gui: the windows.
if(EXISTS ${CMAKE_CURRENT_SOURCE_DIR}/ui/GuiSources.cmake)
    include(${CMAKE_CURRENT_SOURCE_DIR}/ui/GuiSources.cmake)
endif()

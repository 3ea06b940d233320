add_library(gui STATIC
    ui/QtPrompts.cpp
    ui/uPrincipal.cpp
    ui/uAtualizacao.cpp
    ui/uDebug.cpp
    ui/uCadastro.cpp
    ui/Application.cpp
    ui/widgets/WrappingTabBar.cpp
)
target_link_libraries(gui PUBLIC serial Qt6::Widgets)
include(${CMAKE_CURRENT_LIST_DIR}/DebugSources.cmake)
include(${CMAKE_CURRENT_LIST_DIR}/ConfigSources.cmake)
target_compile_options(gui PRIVATE ${TRAVO_WARNINGS})

add_executable(travo-configurador app/main.cpp)
target_link_libraries(travo-configurador PRIVATE gui)
target_compile_options(travo-configurador PRIVATE ${TRAVO_WARNINGS})

# Runs the main job without a display: opens a port, waits for the tracker's identification,
# saves a screenshot of the main window and prints the status bar.
add_executable(travo-headless-session app/headless_session.cpp)
target_link_libraries(travo-headless-session PRIVATE gui)
target_compile_options(travo-headless-session PRIVATE ${TRAVO_WARNINGS})

# Renders each window and tab to PNG, for looking at them and for docs/screenshots.
add_executable(travo-screenshots app/screenshots.cpp)
target_link_libraries(travo-screenshots PRIVATE gui)
target_compile_options(travo-screenshots PRIVATE ${TRAVO_WARNINGS})

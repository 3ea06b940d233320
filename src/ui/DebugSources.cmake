# The diagnostics window and its widgets.
target_sources(gui PRIVATE
    ${CMAKE_CURRENT_LIST_DIR}/debug/StatusTabs.cpp
    ${CMAKE_CURRENT_LIST_DIR}/widgets/SignalBars.cpp
)

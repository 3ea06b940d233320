# Diagnostics: status record decoder, log file recorder and player (core).
target_sources(core PRIVATE
    ${CMAKE_CURRENT_LIST_DIR}/DebugStatus.cpp
    ${CMAKE_CURRENT_LIST_DIR}/DebugTabs.cpp
    ${CMAKE_CURRENT_LIST_DIR}/LogFormat.cpp
    ${CMAKE_CURRENT_LIST_DIR}/LogRecorder.cpp
    ${CMAKE_CURRENT_LIST_DIR}/LogReplay.cpp
    ${CMAKE_CURRENT_LIST_DIR}/LatLongExport.cpp
)

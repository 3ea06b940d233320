# The configuration pages of the main window.
target_sources(gui PRIVATE
    ui/config/ConfigRecordForm.cpp
    ui/config/ConfigPageWidget.cpp
    ui/config/ConfigPages.cpp
    ui/config/ApnPage.cpp
)

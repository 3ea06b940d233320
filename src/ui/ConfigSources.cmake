# The configuration pages of the main window.
target_sources(gui PRIVATE
)

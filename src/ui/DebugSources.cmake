# The diagnostics window and its widgets.
target_sources(gui PRIVATE
)

# Diagnostics: status record decoder, log file recorder and player (core).
target_sources(core PRIVATE
)

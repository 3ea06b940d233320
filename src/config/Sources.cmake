# Settings records: page descriptors, validation, encoding, decoding, the APN text command (core).
target_sources(core PRIVATE
    config/ConfigRecords.cpp
    config/ConfigCodec.cpp
    config/ApnCommand.cpp
)

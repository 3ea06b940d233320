#include "platform/PortMap.h"

#include <unistd.h>

#include <cstdlib>

namespace travo {

std::filesystem::path PortMapDirectory() {
    const char* runtime = std::getenv("XDG_RUNTIME_DIR");
    if (runtime != nullptr && runtime[0] != '\0') {
        return std::filesystem::path(runtime) / "travo" / "ports";
    }
    return std::filesystem::path("/tmp") / ("travo-" + std::to_string(::getuid())) / "ports";
}

}  // namespace travo

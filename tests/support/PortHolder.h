#pragma once

#include <sys/types.h>

#include <string>

namespace travo::test {

// Another process that opens a device and holds an exclusive flock on it until released.
class PortHolder {
public:
    explicit PortHolder(const std::string& devicePath);
    ~PortHolder();
    PortHolder(const PortHolder&) = delete;
    PortHolder& operator=(const PortHolder&) = delete;

    // Whether the child opened and locked the device.
    bool holding() const { return holding_; }

    // Lets the child go and reaps it.
    void release();

private:
    pid_t pid_ = -1;
    int releaseFd_ = -1;
    bool holding_ = false;
};

}  // namespace travo::test

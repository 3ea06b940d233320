#pragma once

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "support/EmulatorProcess.h"
#include "support/Frames.h"
#include "support/TempDir.h"
#include "support/ToolPort.h"
#include "support/Wait.h"

namespace travo::emu::test {

using travo::test::RawFrame;
using travo::test::DecodeRawFrame;
using travo::test::EmulatorProcess;
using travo::test::Millis;
using travo::test::TempDir;
using travo::test::ToolPort;
using travo::test::WaitFor;

// The real emulator program, as many instances as a test starts, all registering in the
// test's own runtime directory; a test talks to each through a ToolPort on its device.
class ProgramFixture : public testing::Test {
protected:
    void SetUp() override { ASSERT_TRUE(runtime_.ok()); }

    // Starts an emulator and reads its banner; the process dies with the test either way.
    EmulatorProcess& Start(const std::vector<std::string>& args) {
        processes_.push_back(std::make_unique<EmulatorProcess>(runtime_.path(), args));
        EmulatorProcess& emulator = *processes_.back();
        EXPECT_TRUE(emulator.started());
        EXPECT_TRUE(emulator.ReadBanner()) << emulator.StderrText();
        return emulator;
    }

    TempDir runtime_;
    std::vector<std::unique_ptr<EmulatorProcess>> processes_;
};

}  // namespace travo::emu::test

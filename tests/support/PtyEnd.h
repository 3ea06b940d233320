#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace travo::test {

// The master end of a pseudo-terminal, held by a test playing the device; the program under
// test opens the other end by its path. The master is non-blocking and closed on exec, so a
// child process never keeps the line up.
class PtyEnd {
public:
    enum class Line {
        Raw,       // the other end starts in raw mode, as a serial port is used
        AsOpened,  // the kernel's defaults (canonical, echo): for tests of who sets the line up
    };

    explicit PtyEnd(Line line = Line::Raw);
    ~PtyEnd();
    PtyEnd(const PtyEnd&) = delete;
    PtyEnd& operator=(const PtyEnd&) = delete;

    bool ok() const { return master_ >= 0 && !path_.empty(); }
    // The path of the other end, for the program under test.
    const std::string& path() const { return path_; }
    // The master's descriptor (it reports the other end's line settings).
    int fd() const { return master_; }

    // Writes as much of `bytes` as the line takes now; returns how many bytes went.
    std::size_t WriteSome(std::string_view bytes);

    // Moves whatever the program has written so far into received().
    void Drain();
    const std::string& received() const { return received_; }
    // Everything received so far, which is then forgotten.
    std::string Take();
    // Takes the received bytes up to and including the first `terminator`; empty (taking
    // nothing) when there is none yet.
    std::string TakeLine(char terminator = '\r');

    // Closes the master: the program sees the line hang up.
    void HangUp();

private:
    int master_ = -1;
    std::string path_;
    std::string received_;
};

}  // namespace travo::test

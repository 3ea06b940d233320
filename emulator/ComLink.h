#pragma once

#include <filesystem>
#include <optional>
#include <string>

namespace travo::emu {

inline constexpr int kFirstAutomaticCom = 200;

// The symlink COM<n> -> tty through which a virtual port offers itself to the tool. Removed
// when the object goes away, unless someone else's link has taken the name meanwhile.
class ComLink {
public:
    ComLink() = default;
    ComLink(const ComLink&) = delete;
    ComLink& operator=(const ComLink&) = delete;
    ComLink(ComLink&& other) noexcept;
    ComLink& operator=(ComLink&& other) noexcept;
    ~ComLink() { Remove(); }

    // Registers target under COM<wanted>, or, without a wanted number, under the first free
    // number from 200 to 255. Creates the directory (mode 0700) when missing. A name is free
    // when nothing has it, or when it is a symlink whose target no longer exists (left by an
    // emulator that did not get to clean up). On failure returns false and says why in error.
    bool Register(const std::filesystem::path& directory, const std::string& target,
                  std::optional<int> wanted, std::string& error);

    // Removes the link if it still points to our target. Safe to call more than once.
    void Remove();

    bool registered() const { return number_ != 0; }
    int number() const { return number_; }
    const std::filesystem::path& path() const { return path_; }

private:
    static bool TryTake(const std::filesystem::path& link, const std::string& target,
                        std::string& error);

    int number_ = 0;
    std::filesystem::path path_;
    std::string target_;
};

// Creates each missing directory of path with mode 0700. False with a message on failure.
bool MakePrivateDirectories(const std::filesystem::path& path, std::string& error);

}  // namespace travo::emu

#include "platform/SysfsTtyScan.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <optional>
#include <string_view>
#include <system_error>

namespace travo {

namespace fs = std::filesystem;

namespace {

// sysfs device chains are a dozen levels deep at most; the bound only guards against a
// malformed tree.
constexpr int kMaxWalkDepth = 48;

std::string Trim(std::string_view text) {
    const auto isSpace = [](char c) {
        return c == ' ' || c == '\n' || c == '\t' || c == '\r' || c == '\0';
    };
    while (!text.empty() && isSpace(text.front())) {
        text.remove_prefix(1);
    }
    while (!text.empty() && isSpace(text.back())) {
        text.remove_suffix(1);
    }
    return std::string(text);
}

// Reads a sysfs attribute. Only regular files are read, so a mistaken path can never end up
// opening a device node.
std::optional<std::string> ReadAttribute(const fs::path& file) {
    struct stat info {};
    if (::stat(file.c_str(), &info) != 0 || !S_ISREG(info.st_mode)) {
        return std::nullopt;
    }
    const int fd = ::open(file.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK);
    if (fd < 0) {
        return std::nullopt;
    }
    std::string text;
    bool ok = ::fstat(fd, &info) == 0 && S_ISREG(info.st_mode);
    char buffer[4096];
    while (ok && text.size() < 4 * sizeof buffer) {
        const ssize_t got = ::read(fd, buffer, sizeof buffer);
        if (got < 0 && errno == EINTR) {
            continue;
        }
        if (got <= 0) {
            ok = got == 0;
            break;
        }
        text.append(buffer, static_cast<std::size_t>(got));
    }
    ::close(fd);
    if (!ok) {
        return std::nullopt;
    }
    return Trim(text);
}

bool Exists(const fs::path& path) {
    std::error_code ec;
    return fs::exists(path, ec);
}

bool IsTtySName(std::string_view name) {
    constexpr std::string_view kPrefix = "ttyS";
    if (name.size() <= kPrefix.size() || name.substr(0, kPrefix.size()) != kPrefix) {
        return false;
    }
    return std::all_of(name.begin() + kPrefix.size(), name.end(),
                       [](char c) { return c >= '0' && c <= '9'; });
}

// The driver that owns the port. Kernels with the serial core bus put a generic "port" device
// (and a "ctrl" device above it) between the tty and the UART driver's own device; those are
// looked through.
std::string OwningDriver(const fs::path& deviceDir) {
    fs::path dir = deviceDir;
    for (int depth = 0; depth < kMaxWalkDepth && !dir.empty(); ++depth) {
        std::error_code ec;
        const fs::path target = fs::read_symlink(dir / "driver", ec);
        if (!ec) {
            const std::string name = target.filename().string();
            if (name != "port" && name != "ctrl") {
                return name;
            }
        }
        if (dir == dir.parent_path()) {
            break;
        }
        dir = dir.parent_path();
    }
    return {};
}

// 8250-family drivers register a fixed number of ttyS slots whether or not a UART answers;
// an empty slot reports UART type 0 (PORT_UNKNOWN).
bool HasUart(const fs::path& classEntry, const fs::path& deviceDir) {
    if (const auto type = ReadAttribute(classEntry / "type")) {
        int uartType = 0;
        const auto [end, error] =
            std::from_chars(type->data(), type->data() + type->size(), uartType);
        // Something other than a number is not the "no UART" marker.
        return error != std::errc() || end != type->data() + type->size() || uartType != 0;
    }
    return OwningDriver(deviceDir) != "serial8250";
}

struct UsbPlace {
    fs::path deviceDir;     // ".../usb1/1-1/1-1.2": idVendor, idProduct, serial, ...
    fs::path interfaceDir;  // ".../1-1.2:1.0": bInterfaceNumber
};

// Walks up from the tty's device to the USB interface. The interface directory always sits
// directly in its USB device's directory; looking further up would find a hub.
std::optional<UsbPlace> FindUsbPlace(const fs::path& deviceDir) {
    fs::path dir = deviceDir;
    for (int depth = 0; depth < kMaxWalkDepth && !dir.empty(); ++depth) {
        if (Exists(dir / "bInterfaceNumber")) {
            const fs::path usbDevice = dir.parent_path();
            if (Exists(usbDevice / "idVendor") && Exists(usbDevice / "idProduct")) {
                return UsbPlace{usbDevice, dir};
            }
            return std::nullopt;
        }
        if (dir == dir.parent_path()) {
            break;
        }
        dir = dir.parent_path();
    }
    return std::nullopt;
}

std::string UsbDescription(const fs::path& usbDevice) {
    const std::string manufacturer = ReadAttribute(usbDevice / "manufacturer").value_or("");
    const std::string product = ReadAttribute(usbDevice / "product").value_or("");
    if (manufacturer.empty() || product.compare(0, manufacturer.size(), manufacturer) == 0) {
        return product;
    }
    if (product.empty()) {
        return manufacturer;
    }
    return manufacturer + " " + product;
}

// Fills identity and description from the USB device, when the tty sits on one.
bool DescribeUsb(const fs::path& deviceDir, TtyDevice& tty) {
    const auto place = FindUsbPlace(deviceDir);
    if (!place) {
        return false;
    }
    const auto vendor = ReadAttribute(place->deviceDir / "idVendor");
    const auto product = ReadAttribute(place->deviceDir / "idProduct");
    const auto interface = ReadAttribute(place->interfaceDir / "bInterfaceNumber");
    if (!vendor || !product || !interface || vendor->empty() || product->empty()) {
        return false;
    }
    const std::string serial = ReadAttribute(place->deviceDir / "serial").value_or("");
    // Without a serial number, the socket the adapter sits in ("1-1.2") tells identical
    // adapters apart.
    const std::string which =
        serial.empty() ? "path=" + place->deviceDir.filename().string() : serial;
    tty.identity = "usb:" + *vendor + ":" + *product + ":" + which + ":" + *interface;
    tty.description = UsbDescription(place->deviceDir);
    return true;
}

bool DevNodePresent(const fs::path& node, DevNodeKind kind) {
    std::error_code ec;
    const fs::file_status status = fs::status(node, ec);
    if (ec) {
        return false;
    }
    return kind == DevNodeKind::CharacterDevice ? fs::is_character_file(status)
                                                : fs::exists(status);
}

std::optional<TtyDevice> Inspect(const fs::path& classEntry, const fs::path& devDir,
                                 DevNodeKind nodeKind) {
    TtyDevice tty;
    tty.kernelName = classEntry.filename().string();
    if (tty.kernelName.empty()) {
        return std::nullopt;
    }

    // Virtual consoles, ptmx, console and other ttys without hardware have no device link.
    std::error_code ec;
    const fs::path deviceDir = fs::canonical(classEntry / "device", ec);
    if (ec) {
        return std::nullopt;
    }
    if (IsTtySName(tty.kernelName) && !HasUart(classEntry, deviceDir)) {
        return std::nullopt;
    }

    // sysfs writes '/' in device names as '!'.
    std::string nodeName = tty.kernelName;
    std::replace(nodeName.begin(), nodeName.end(), '!', '/');
    const fs::path node = devDir / nodeName;
    if (!DevNodePresent(node, nodeKind)) {
        return std::nullopt;
    }
    tty.devicePath = node.string();

    if (!DescribeUsb(deviceDir, tty)) {
        tty.identity = "tty:" + tty.kernelName;
        tty.description.clear();
    }
    return tty;
}

}  // namespace

std::vector<TtyDevice> ScanSysfsTty(const fs::path& sysClassTty, const fs::path& devDir,
                                    DevNodeKind nodeKind) {
    std::vector<TtyDevice> found;
    std::error_code ec;
    fs::directory_iterator it(sysClassTty, fs::directory_options::skip_permission_denied, ec);
    for (const fs::directory_iterator end; !ec && it != end; it.increment(ec)) {
        if (auto tty = Inspect(it->path(), devDir, nodeKind)) {
            found.push_back(std::move(*tty));
        }
    }
    std::sort(found.begin(), found.end(),
              [](const TtyDevice& a, const TtyDevice& b) { return a.kernelName < b.kernelName; });
    return found;
}

}  // namespace travo

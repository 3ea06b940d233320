#pragma once

// A throwaway directory holding a small sysfs (sys/devices, sys/class/tty, sys/bus) and /dev
// laid out the way the kernel does it, for the port scan tests.

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <optional>
#include <string>

#include "support/TempDir.h"

namespace travo::test {

namespace fs = std::filesystem;

inline void WriteFile(const fs::path& file, const std::string& text) {
    fs::create_directories(file.parent_path());
    std::ofstream(file) << text;
}

// A symlink written relative to its own directory, as sysfs writes them.
inline void RelativeLink(const fs::path& target, const fs::path& link) {
    fs::create_directories(link.parent_path());
    fs::create_directory_symlink(target.lexically_relative(link.parent_path()), link);
}

struct UsbIds {
    std::string vendor;
    std::string product;
    std::optional<std::string> serial;
    std::string manufacturer;
    std::string productName;
};

class FakeSysfs {
public:
    FakeSysfs() {
        if (!dir_.ok()) {
            ADD_FAILURE() << "no temporary directory";
        }
        fs::create_directories(ClassTty());
        fs::create_directories(Dev());
        // The root hub and an external hub: USB devices above the adapters, which the scan
        // must not mistake for the adapter.
        WriteUsbAttributes(UsbRoot(), {"1d6b", "0002", "0000:00:14.0", "Linux", "xHCI Host"});
        WriteUsbAttributes(UsbRoot() / "1-1", {"05e3", "0608", std::nullopt, "", "USB2.0 Hub"});
    }

    fs::path Root() const { return dir_.path(); }
    fs::path Sys() const { return Root() / "sys"; }
    fs::path ClassTty() const { return Sys() / "class" / "tty"; }
    fs::path Dev() const { return Root() / "dev"; }
    fs::path DevNode(const std::string& name) const { return Dev() / name; }

    // A USB device plugged into port `busPath` ("1-1.2") of the external hub.
    fs::path AddUsbDevice(const std::string& busPath, const UsbIds& ids) {
        const fs::path device = UsbRoot() / "1-1" / busPath;
        WriteUsbAttributes(device, ids);
        return device;
    }

    static fs::path AddInterface(const fs::path& usbDevice, int number) {
        const fs::path interface =
            usbDevice / (usbDevice.filename().string() + ":1." + std::to_string(number));
        WriteFile(interface / "bInterfaceNumber", TwoDigits(number) + "\n");
        return interface;
    }

    // usb-serial: interface/ttyUSB0 is the port device, with the tty below it.
    void AddUsbSerial(const std::string& name, const fs::path& usbDevice, int interface) {
        const fs::path port = AddInterface(usbDevice, interface) / name;
        WriteFile(port / "port_number", "0\n");
        AddTty(name, port);
    }

    // cdc-acm: the tty's device is the interface itself.
    void AddAcm(const std::string& name, const fs::path& usbDevice, int interface) {
        AddTty(name, AddInterface(usbDevice, interface));
    }

    // An 8250 slot on the platform device "serial8250". `type` is the UART type attribute
    // (nullopt: the attribute is missing).
    void AddPlatform8250(int index, std::optional<int> type) {
        const fs::path device = Sys() / "devices" / "platform" / "serial8250";
        BindDriver(device, "platform", "serial8250");
        AddTtyS(index, device, type);
    }

    // A UART found through PNP/ACPI (the usual ttyS0 on a PC).
    void AddPnp8250(int index, std::optional<int> type) {
        const fs::path device = Sys() / "devices" / "pnp0" / ("00:0" + std::to_string(index));
        BindDriver(device, "pnp", "serial");
        AddTtyS(index, device, type);
    }

    // Kernels with the serial core bus: tty -> port device ("port" driver) -> controller
    // ("ctrl") -> the UART driver's device.
    void AddSerialBase8250(int index, const std::string& uartDriver, std::optional<int> type) {
        const fs::path uart = Sys() / "devices" / "platform" / uartDriver;
        const fs::path ctrl = uart / (uartDriver + ":0");
        const fs::path port = ctrl / (uartDriver + ":0." + std::to_string(index));
        BindDriver(uart, "platform", uartDriver);
        BindDriver(ctrl, "serial-base", "ctrl");
        BindDriver(port, "serial-base", "port");
        AddTtyS(index, port, type);
    }

    // Virtual consoles, ptmx, console: a class entry without a device link.
    void AddVirtual(const std::string& name) {
        const fs::path tty = Sys() / "devices" / "virtual" / "tty" / name;
        WriteFile(tty / "dev", "4:1\n");
        RelativeLink(tty, ClassTty() / name);
        WriteFile(DevNode(name), "");
    }

    // Hooks `name` up below `device`: the tty directory, its class entry, its device link and
    // its /dev node.
    void AddTty(const std::string& name, const fs::path& device, bool withDevNode = true) {
        const fs::path tty = device / "tty" / name;
        WriteFile(tty / "dev", "188:0\n");
        RelativeLink(device, tty / "device");
        RelativeLink(tty, ClassTty() / name);
        if (withDevNode) {
            WriteFile(DevNode(name), "");
        }
    }

private:
    fs::path UsbRoot() const { return Sys() / "devices" / "pci0000:00" / "0000:00:14.0" / "usb1"; }

    static std::string TwoDigits(int n) { return (n < 10 ? "0" : "") + std::to_string(n); }

    static void WriteUsbAttributes(const fs::path& device, const UsbIds& ids) {
        WriteFile(device / "idVendor", ids.vendor + "\n");
        WriteFile(device / "idProduct", ids.product + "\n");
        if (ids.serial) {
            WriteFile(device / "serial", *ids.serial + "\n");
        }
        if (!ids.manufacturer.empty()) {
            WriteFile(device / "manufacturer", ids.manufacturer + "\n");
        }
        if (!ids.productName.empty()) {
            WriteFile(device / "product", ids.productName + "\n");
        }
    }

    void BindDriver(const fs::path& device, const std::string& bus, const std::string& driver) {
        const fs::path driverDir = Sys() / "bus" / bus / "drivers" / driver;
        fs::create_directories(driverDir);
        fs::create_directories(device);
        if (!fs::is_symlink(device / "driver")) {
            RelativeLink(driverDir, device / "driver");
        }
    }

    void AddTtyS(int index, const fs::path& device, std::optional<int> type) {
        const std::string name = "ttyS" + std::to_string(index);
        AddTty(name, device);
        if (type) {
            WriteFile(device / "tty" / name / "type", std::to_string(*type) + "\n");
        }
    }

    TempDir dir_;
};

// Devices as seen in most tests: one of each common kind.
inline const UsbIds kFtdi{"0403", "6001", "A50285BI", "FTDI", "FT232R USB UART"};
inline const UsbIds kCh340{"1a86", "7523", std::nullopt, "", "USB Serial"};
inline const UsbIds kArduino{"2341", "0043", "75833353035351C0E1A1", "Arduino (www.arduino.cc)",
                             ""};

}  // namespace travo::test

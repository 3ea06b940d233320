#pragma once

#include <QFile>
#include <QString>
#include <cstddef>
#include <cstdint>
#include <random>
#include <vector>

#include "firmware/ImageWriter.h"

namespace travo::bench {

// The firmware bytes of an image of `packets` packets, the last one short.
inline constexpr std::size_t FullFirmwareBytes(std::size_t packets) {
    return packets * 192 - 100;
}

// A full-size image (2614 packets) of random firmware for model 37, as the update benchmarks
// send it, written into `folder` as full.bin. Empty when it cannot be written.
inline QString WriteFullImage(const QString& folder, std::size_t packets) {
    std::mt19937 random(2614);
    std::vector<std::uint8_t> firmware(FullFirmwareBytes(packets));
    for (auto& byte : firmware) {
        byte = static_cast<std::uint8_t>(random());
    }
    const auto image = BuildImage({37, 0x21, 0x1234, 0x60000000}, firmware);
    const QString path = folder + QStringLiteral("/full.bin");
    QFile file(path);
    if (!image || !file.open(QIODevice::WriteOnly) ||
        file.write(reinterpret_cast<const char*>(image->data()),
                   static_cast<qint64>(image->size())) != static_cast<qint64>(image->size())) {
        return QString();
    }
    return path;
}

}  // namespace travo::bench

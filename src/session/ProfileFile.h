#pragma once

#include <QByteArray>
#include <QString>
#include <cstdint>
#include <optional>
#include <vector>

#include "config/ProfileRules.h"

// The profile file: a tracker's whole configuration as JSON, one object per record with readable
// field keys and the record's bytes in hex, plus where and when it was read. See
// docs/profile-format.md.
namespace travo {

inline constexpr const char* kProfileFormat = "travo-configurador-perfil";
inline constexpr int kProfileVersion = 1;

struct TrackerIdentity {
    std::uint8_t model = 0;
    std::uint8_t version = 0;
    std::uint32_t serial = 0;
};

struct ProfileDocument {
    std::vector<ProfileRecord> records;  // at most one per identifier, in table order
    std::optional<TrackerIdentity> tracker;
    QString readAt;  // ISO 8601, UTC
};

QByteArray ProfileToJson(const ProfileDocument& profile);

struct ProfileLoad {
    std::optional<ProfileDocument> profile;
    QString error;  // names the line, the record or the field
};

// Accepts only our format and version, and only records whose fields pass the pages' rules and
// agree with their hex.
ProfileLoad ProfileFromJson(const QByteArray& json);

// Files: regular files only, never a FIFO or a device. A save is whole or changes nothing; its
// message names the file and the cause ("disco cheio", "é uma pasta").
bool SaveProfile(const QString& path, const ProfileDocument& profile, QString* error);
ProfileLoad LoadProfile(const QString& path);

}  // namespace travo

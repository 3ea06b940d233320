#pragma once

#include <QByteArray>
#include <QString>
#include <cstdint>
#include <optional>
#include <vector>

#include "config/ProfileFormat.h"

// The profile file: a tracker's whole configuration as JSON, one object per record with readable
// field keys and the record's bytes in hex, plus where and when it was read. See
// docs/profile-format.md. The format itself is ProfileFormat's, shared with the page; here are
// its Qt faces and the files.
namespace travo {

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
// A JSON syntax error is worded by the framework's reader texts (installed translations).
ProfileLoad ProfileFromJson(const QByteArray& json);

// Files: regular files only, never a FIFO or a device. A save is whole or changes nothing; its
// message names the file and the cause ("disco cheio", "é uma pasta").
bool SaveProfile(const QString& path, const ProfileDocument& profile, QString* error);
ProfileLoad LoadProfile(const QString& path);

}  // namespace travo

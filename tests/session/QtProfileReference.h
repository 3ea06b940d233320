#pragma once

#include <QByteArray>
#include <QString>
#include <optional>

#include "session/JsonKeys.h"
#include "session/ProfileFile.h"

// The profile file's reader and writer as they were on QJsonDocument: the reference for the
// shared format's tests.
namespace travo::reference {

QByteArray OldProfileToJson(const ProfileDocument& profile);
ProfileLoad OldProfileFromJson(const QByteArray& json);
std::optional<RepeatedJsonKey> OldFindRepeatedJsonKey(const QByteArray& json);

}  // namespace travo::reference

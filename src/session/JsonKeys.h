#pragma once

#include <QByteArray>
#include <QString>
#include <optional>

// What a JSON reader does not tell: QJsonDocument keeps the last of two equal keys in one object
// and says nothing, so a profile with a field (or "records") twice would be read as if the first
// were not there. The shared JSON reader (config/JsonText.h) finds such a key.
namespace travo {

struct RepeatedJsonKey {
    QString key;       // decoded, as the reader sees it
    qsizetype offset;  // where its second occurrence starts in the text
};

// The first key that appears twice in the same object of `json`, which must already be known to
// be valid JSON (as QJsonDocument::fromJson found it); nothing when every object's keys differ.
std::optional<RepeatedJsonKey> FindRepeatedJsonKey(const QByteArray& json);

}  // namespace travo

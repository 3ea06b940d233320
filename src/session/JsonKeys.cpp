/*
 * Passes the bytes to the shared JSON reader as a view and converts the first repeated key it
 * reports, if any, into a QString with its offset.
 */
#include "session/JsonKeys.h"

#include <string_view>

#include "config/JsonText.h"

namespace travo {

std::optional<RepeatedJsonKey> FindRepeatedJsonKey(const QByteArray& json) {
    const auto found =
        json::Parse(std::string_view(json.constData(), static_cast<std::size_t>(json.size())))
            .repeatedKey;
    if (!found) {
        return std::nullopt;
    }
    return RepeatedJsonKey{QString::fromStdString(found->key),
                           static_cast<qsizetype>(found->offset)};
}

}  // namespace travo

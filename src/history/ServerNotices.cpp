#include "history/ServerNotices.h"

namespace travo::history {

// libpq's function of this name, from the libpq the driver plugin has loaded; nullptr when none.
void* LoadedLibpqFunction(const char* name);

namespace {

using NoticeProcessor = void (*)(void*, const char*);
using SetNoticeProcessor = NoticeProcessor (*)(void*, NoticeProcessor, void*);

void IgnoreNotice(void*, const char*) {}

}  // namespace

bool QuietServerNotices(const QVariant& handle) {
    static const auto set =
        reinterpret_cast<SetNoticeProcessor>(LoadedLibpqFunction("PQsetNoticeProcessor"));
    if (set == nullptr || !handle.isValid() || qstrcmp(handle.typeName(), "PGconn*") != 0) {
        return false;
    }
    void* connection = *static_cast<void* const*>(handle.data());
    if (connection == nullptr) {
        return false;
    }
    set(connection, &IgnoreNotice, nullptr);
    return true;
}

}  // namespace travo::history

#pragma once

#include <QVariant>

namespace travo::history {

// Keeps libpq's notices off the program's standard error: a server's warnings and a FATAL that
// arrives between statements ("terminating connection due to administrator command") are
// printed there raw, in English, by libpq itself. What matters of them reaches the tool as the
// next statement's failure, said in its own words. `handle` is the driver's connection handle
// (QSqlDriver::handle()). False when libpq could not be reached.
bool QuietServerNotices(const QVariant& handle);

}  // namespace travo::history

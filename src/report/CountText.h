#pragma once

#include <QString>

// Counts as a Brazilian reader writes them, the same in every window and in travo-cli.
namespace travo {

// "100.016": the count with a dot between thousands.
QString CountText(qint64 count);

// "1 entrada", "100.016 entradas".
QString EntryCountText(qint64 count);

}  // namespace travo

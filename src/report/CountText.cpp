/*
 * Formats counts with Brazilian Portuguese digit grouping; entry counts use the singular only for
 * exactly one, so zero reads "0 entradas".
 */
#include "report/CountText.h"

#include <QLocale>

namespace travo {

QString CountText(qint64 count) {
    return QLocale(QLocale::Portuguese, QLocale::Brazil).toString(count);
}

QString EntryCountText(qint64 count) {
    return count == 1 ? QStringLiteral("1 entrada")
                      : QStringLiteral("%1 entradas").arg(CountText(count));
}

}  // namespace travo

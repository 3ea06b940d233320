/*
 * Turns a port as typed into its COM number 1 to 255; the first-digit test refuses signs or spaces
 * that toInt accepts.
 */
#include "jobs/JobRequest.h"

namespace travo::jobs {

std::optional<int> ParseComNumber(const QString& text) {
    QString digits = text;
    if (digits.startsWith(QLatin1String("COM"), Qt::CaseInsensitive)) {
        digits = digits.mid(3);
    }
    bool ok = false;
    const int number = digits.toInt(&ok, 10);
    if (!ok || digits.isEmpty() || !digits.front().isDigit() || number < 1 || number > 255) {
        return std::nullopt;
    }
    return number;
}

}  // namespace travo::jobs

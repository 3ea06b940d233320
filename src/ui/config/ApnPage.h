#pragma once

#include <QString>
#include <cstddef>
#include <optional>
#include <string>

class QWidget;

namespace travo {

class ConfigRecordForm;
class Prompts;

// What the SIM card page does beyond the common workflow: its APN, user name and password go to
// the tracker as a text command, and choosing only the configurable APN asks first.

struct ApnFieldFault {
    std::size_t field = 0;  // index in the APN record's fields
    QString message;        // shown with the caption "Erro"
};

// The reason the APN sub-tab cannot be written as it stands: an empty APN, or a character the
// command cannot carry (',' and '#' separate its fields, control characters would cut the line,
// and only single-byte Latin-1 goes on the wire). Checked in the order APN, user name, password.
std::optional<ApnFieldFault> CheckApnFields(const ConfigRecordForm& form);

// "AT+CFG#apn,...#\r" from the three fields, in Latin-1. Only for fields CheckApnFields accepts.
std::string ApnCommandFor(const ConfigRecordForm& form);

// Before writing the APN mode: when "Usar somente a APN Configurável" is selected, asks whether
// to go on (No is the default). True when the write may go ahead; always true for other records.
bool ConfirmApnMode(Prompts& prompts, QWidget* parent, const ConfigRecordForm& form);

}  // namespace travo

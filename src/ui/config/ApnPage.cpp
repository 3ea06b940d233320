/*
 * Checks the SIM card page's APN form, turns it into its text command, and confirms a switch to
 * the configurable APN only. CheckApnFields refuses an empty APN and any character that Refused
 * flags. It names the field by its caption without the trailing colon and shows the character
 * through Describe. ApnCommandFor then builds the command from fields 0, 1 and 2.
 */
#include "ui/config/ApnPage.h"

#include <QLineEdit>
#include <QRadioButton>

#include "config/ApnCommand.h"
#include "ui/Prompts.h"
#include "ui/config/ConfigRecordForm.h"

namespace travo {
namespace {

// Codes above 0xFF are outside Latin-1 and are refused at once. A Latin-1 code is narrowed to its
// single byte and checked against the APN command's refused bytes.
bool Refused(char32_t code) {
    if (code > 0xFF) {
        return true;
    }
    const char byte = static_cast<char>(code);
    return FindRefusedApnByte(std::string_view(&byte, 1)) != std::string_view::npos;
}

// The character as the user can recognise it: itself, or its code when it is invisible.
QString Describe(char32_t code) {
    // Control characters and DEL are shown as their code, so a tab (9) appears as "U+0009".
    if (code < 0x20 || code == 0x7F) {
        return QStringLiteral("U+%1")
            .arg(static_cast<uint>(code), 4, 16, QLatin1Char('0'))
            .toUpper();
    }
    return QLatin1Char('"') + QString::fromUcs4(&code, 1) + QLatin1Char('"');
}

QString FieldName(const char* caption) {
    QString name = QString::fromUtf8(caption);
    if (name.endsWith(QLatin1Char(':'))) {
        name.chop(1);
    }
    return name;
}

}  // namespace

std::optional<ApnFieldFault> CheckApnFields(const ConfigRecordForm& form) {
    const ConfigRecordDescriptor& record = form.record();
    // Only the APN, field 0, must be filled; the user name and password may be empty.
    if (form.Edit(0)->text().isEmpty()) {
        return ApnFieldFault{0, QStringLiteral("Campo APN vazio, inválido.")};
    }
    // Fields are scanned in order, and the first refused character ends the check with that
    // field's index.
    for (std::size_t field = 0; field < record.fields.size(); ++field) {
        for (const char32_t code : form.Edit(field)->text().toUcs4()) {
            if (Refused(code)) {
                return ApnFieldFault{
                    field, QStringLiteral("Campo %1 com caractere não aceito: %2.\n\n"
                                          "Os campos APN, Usuário e Senha não aceitam vírgula (,), "
                                          "cerquilha (#), caracteres de controle nem caracteres "
                                          "fora do conjunto Latin-1.")
                               .arg(FieldName(record.fields[field].caption), Describe(code))};
            }
        }
    }
    return std::nullopt;
}

std::string ApnCommandFor(const ConfigRecordForm& form) {
    const ConfigValues values = form.Values();
    return BuildApnCommand(values.at(0).text, values.at(1).text, values.at(2).text);
}

bool ConfirmApnMode(Prompts& prompts, QWidget* parent, const ConfigRecordForm& form) {
    // The question is asked only for the APN mode record with OtherButton(0) checked.
    if (form.record().identifier != kApnModeRecord || !form.OtherButton(0)->isChecked()) {
        return true;
    }
    return prompts.AskYesNo(parent, QStringLiteral("Configuração"),
                            QStringLiteral("Deseja usar somente a APN Configurável?\n\n"
                                           "Se a APN estiver configurada de forma errada, o "
                                           "rastreador NÃO irá comunicar com o sistema."));
}

}  // namespace travo

/*
 * Holds the tracker's nine configuration records and the eight tab pages as compile-time tables.
 * Small constexpr builders (Number, Text, CheckBox, RadioPair, Record, Page) fill descriptors, so
 * each table entry states only what differs from the defaults. Every field's offset and width,
 * plus the constant bytes, must fit inside its record's length, because the codec writes and reads
 * at those offsets with no further bounds check. Pages point at their records through RecordAt,
 * which is evaluated at compile time. The exported functions only hand out spans over these tables
 * or search them.
 */
#include "config/ConfigRecords.h"

#include <algorithm>

namespace travo {
namespace {

// The largest value a 4-byte unsigned field holds, used as the upper bound of the position and
// odometer fields.
constexpr std::int64_t kU32Max = 4294967295;

// Number fields with width 4 get a 64-bit conversion because their range reaches 4294967295, which
// does not fit a signed 32-bit integer. Every narrower field converts in 32 bits. `typedLimit`
// defaults to 0, meaning no limit on typed characters.
constexpr ConfigField Number(const char* name, const char* caption, const char* hint,
                             std::uint8_t offset, std::uint8_t width, std::int64_t minimum,
                             std::int64_t maximum, std::uint8_t typedLimit = 0) {
    ConfigField field;
    field.kind = ConfigFieldKind::Number;
    field.objectName = name;
    field.caption = caption;
    field.hint = hint;
    field.offset = offset;
    field.width = width;
    field.minimum = minimum;
    field.maximum = maximum;
    field.conversionBits = width == 4 ? 64 : 32;
    field.typedLimit = typedLimit;
    return field;
}

// Text fields carry no range; `width` bounds the bytes written and read, and `typedLimit` is kept
// one below it in the APN table so a terminating zero always fits.
constexpr ConfigField Text(const char* name, const char* caption, const char* hint,
                           std::uint8_t offset, std::uint8_t width, std::uint8_t typedLimit) {
    ConfigField field;
    field.kind = ConfigFieldKind::Text;
    field.objectName = name;
    field.caption = caption;
    field.hint = hint;
    field.offset = offset;
    field.width = width;
    field.typedLimit = typedLimit;
    return field;
}

// Check boxes keep the defaults width 1 and onValue 1, so a ticked box writes 0x01 at `offset`.
constexpr ConfigField CheckBox(const char* name, const char* caption, const char* text,
                               std::uint8_t offset) {
    ConfigField field;
    field.kind = ConfigFieldKind::CheckBox;
    field.objectName = name;
    field.caption = caption;
    field.offset = offset;
    field.optionText = text;
    return field;
}

// Groups the two buttons' object names and texts so that RadioPair calls stay readable. Only the
// first button's name becomes the field's objectName.
struct RadioButtons {
    const char* name;
    const char* text;
    const char* otherName;
    const char* otherText;
};

// The first button stands for `onValue` and the second for 0. The APN mode record passes 0x1A
// here; every other pair keeps the default 1.
constexpr ConfigField RadioPair(const char* caption, RadioButtons buttons, std::uint8_t offset,
                                std::uint8_t onValue = 1, bool sideBySide = false) {
    ConfigField field;
    field.kind = ConfigFieldKind::RadioPair;
    field.objectName = buttons.name;
    field.caption = caption;
    field.offset = offset;
    field.optionText = buttons.text;
    field.onValue = onValue;
    field.otherName = buttons.otherName;
    field.otherText = buttons.otherText;
    field.sideBySide = sideBySide;
    return field;
}

// Constants default to none and writableByFrame to true; only the APN record passes false.
constexpr ConfigRecordDescriptor Record(std::uint8_t identifier, std::uint8_t length,
                                        const char* title, std::span<const ConfigField> fields,
                                        std::span<const ConstantByte> constants = {},
                                        bool writableByFrame = true) {
    ConfigRecordDescriptor record;
    record.identifier = identifier;
    record.length = length;
    record.statusTitle = title;
    record.fields = fields;
    record.constants = constants;
    record.writableByFrame = writableByFrame;
    return record;
}

// Position interval record, identifier 2.
constexpr ConfigField kPositionFields[] = {
    Number("CfgTimerMsgTrackingIgnOn", "Intervalo de envio msg de posição com ign lig:", "", 1, 4,
           1, kU32Max, 5),
    Number("CfgTimerMsgTrackingIgnOff", "Intervalo de envio msg de posição com ign deslig:", "", 5,
           4, 1, kU32Max),
    Number("CfgTimerInicioModoSleep", "Tempo para inicio do modo sleep:", "", 9, 4, 1, kU32Max),
    Number("CfgDistMsgTracking", "Distância para envio msg de posição:", "", 13, 4, 0, kU32Max),
    Number("CfgTimerMsgTrackingSleep", "Intervalo de envio de posição em sleep:", "", 17, 4, 1,
           kU32Max),
};

// APN record, identifier 4: three 31-byte texts. Read only; the page writes them as text.
constexpr ConfigField kApnFields[] = {
    Text("CfgAPN", "APN:", "(até 30 caracteres)", 1, 31, 30),
    Text("CfgUserName", "Usuário:", "(até 30 caracteres)", 32, 31, 30),
    Text("CfgPassword", "Senha:", "(até 30 caracteres)", 63, 31, 30),
};

// Odometer record, identifier 5. Two fixed words of value 1 sit between the odometer and the
// flag.
constexpr ConfigField kOdometerFields[] = {
    Number("CfgHodometroGPS", "Hodômetro atual do GPS:", "", 1, 4, 0, kU32Max),
    RadioPair("Configuração:",
              {"CfgHodometroGPSHab", "Habilitar", "CfgHodometroGPSDesab", "Desabilitar"}, 9),
};
// These fill bytes 5 to 8, between the odometer at 1 to 4 and the flag at 9, so an encoded record
// always carries 00 01 00 01 there. No field points at them, so decoding drops them.
constexpr ConstantByte kOdometerConstants[] = {{5, 0x00}, {6, 0x01}, {7, 0x00}, {8, 0x01}};

// Speeding record, identifier 6.
constexpr ConfigField kSpeedingFields[] = {
    RadioPair("Configuração:",
              {"CfgExcessoVelHab", "Habilitado", "CfgExcessoVelDesab", "Desabilitado"}, 1),
    Number("CfgExcessoVelTempo", "Tempo em excesso:", "(em segundos - de 0 até 65535)", 4, 2, 0,
           65535),
    Number("CfgExcessoVelValor", "Velocidade máxima:", "(em Km/h - de 1 até 255)", 6, 2, 1, 255),
};
// Zero bytes 2 and 3 lie between the flag at byte 1 and the time at bytes 4 and 5. With the speed
// at 6 and 7, the record ends at its length of 8.
constexpr ConstantByte kSpeedingConstants[] = {{2, 0x00}, {3, 0x00}};

// Sleep mode record, identifier 7: the flag and a fixed word of value 0.
constexpr ConfigField kSleepFields[] = {
    RadioPair("Modo sleep:", {"CfgModoSleepHab", "Habilitado", "CfgModoSleepDesab", "Desabilitado"},
              1),
};
// Bytes 2 and 3 complete the 4-byte record after the flag at byte 1; they are written but never
// decoded.
constexpr ConstantByte kSleepConstants[] = {{2, 0x00}, {3, 0x00}};

// Acceleration record, identifier 11.
constexpr ConfigField kAccelerationFields[] = {
    CheckBox("CfgAceleracaoHab", "Configuração:", "Detectar aceleração", 1),
    CheckBox("CfgDesaceleracaoHab", "", "Detectar desaceleração", 2),
    Number("CfgValorAceleracao", "Valor aceleração:", "(de 1 até 255)", 3, 1, 1, 255),
    Number("CfgValorDesaceleracao", "Valor desaceleração:", "(de 1 até 255)", 4, 1, 1, 255),
};

// Progressive blocking record, identifier 12. The speed limit has two bytes on the wire but the
// page takes 0 to 255 only.
constexpr const char* kPhaseHint = "(em segundos - 0 até 255)";
// The speed limit at bytes 3 and 4 and the seven one-byte phases at 5 to 11 fill the record up to
// its length of 12.
constexpr ConfigField kBlockingFields[] = {
    RadioPair("Tipo de bloqueio:",
              {"CfgTipoBloqueioSeco", "Seco", "CfgTipoBloqueioProgressivo", "Progressivo"}, 1, 1,
              true),
    CheckBox("CfgBloquearAbaixoVelocidade", "Só bloquear em caso de velocidade abaixo:", "Sim", 2),
    Number("CfgVelocidadeBloquear", "Velcoidade do GPS:", "(em Km/h - de 0 a 255)", 3, 2, 0, 255),
    Number("CfgTempoBloqueioProgressivo1", "Fase 1 para bloqueio progressivo:", kPhaseHint, 5, 1, 0,
           255),
    Number("CfgTempoBloqueioProgressivo2", "Fase 2 para bloqueio progressivo:", kPhaseHint, 6, 1, 0,
           255),
    Number("CfgTempoBloqueioProgressivo3", "Fase 3 para bloqueio progressivo:", kPhaseHint, 7, 1, 0,
           255),
    Number("CfgTempoBloqueioProgressivo4", "Fase 4 para bloqueio progressivo:", kPhaseHint, 8, 1, 0,
           255),
    Number("CfgTempoBloqueioProgressivo5", "Fase 5 para bloqueio progressivo:", kPhaseHint, 9, 1, 0,
           255),
    Number("CfgTempoBloqueioProgressivo6", "Fase 6 para bloqueio progressivo:", kPhaseHint, 10, 1,
           0, 255),
    Number("CfgTempoBloqueioProgressivo7", "Fase 7 para bloqueio progressivo:", kPhaseHint, 11, 1,
           0, 255),
};

// Curve record, identifier 13.
constexpr ConfigField kCurveFields[] = {
    RadioPair("Configuração:",
              {"CfgDetectarCurvaHab", "Habilitado", "CfgDetectarCurvaDesab", "Desabilitado"}, 1),
    Number("CfgDetectarCurvaValor", "Ângulo:", "(valor em graus - 0 a 360)", 2, 2, 0, 360),
};

// APN mode record, identifier 33: 0x1A means the configurable APN and the internal ones; the
// first button of the pair stands for that value.
constexpr ConfigField kApnModeFields[] = {
    RadioPair("Configuração:",
              {"CfgSomenteApnConfigDesab", "Usar a APN Configurável e APNs internas",
               "CfgSomenteApnConfigHab", "Usar somente a APN Configurável"},
              1, 0x1A),
};

// Each length counts the identifier byte plus every field and constant byte. The position record
// is 1 + 5 × 4 = 21, and the APN record is 1 + 3 × 31 = 94, the largest, which sets
// kMaxConfigRecordLength.
constexpr ConfigRecordDescriptor kRecords[] = {
    Record(2, 21, "CONFIGURAÇÃO DE INTERVALO DE POSIÇÃO", kPositionFields),
    Record(4, 94, "CONFIGURAÇÃO DO SIMCARD APN", kApnFields, {}, false),
    Record(5, 10, "CONFIGURAÇÃO DO HODÔMETRO GPS", kOdometerFields, kOdometerConstants),
    Record(6, 8, "CONFIGURAÇÃO EXCESSO VELOCIDADE", kSpeedingFields, kSpeedingConstants),
    Record(7, 4, "CONFIGURAÇÃO MODO SLEEP", kSleepFields, kSleepConstants),
    Record(11, 5, "CONFIGURAÇÃO ACELERAÇÃO E DESACELERAÇÃO", kAccelerationFields),
    Record(12, 12, "CONFIGURAÇÃO BLOQUEIO PROGRESSIVO", kBlockingFields),
    Record(13, 4, "CONFIGURAÇÃO DETECÇÃO DE CURVA", kCurveFields),
    Record(33, 2, "CONFIGURAÇÃO APN AUTOMÁTICA", kApnModeFields),
};

// Checked at compile time, so a record longer than ConfigRecordBytes' array cannot be added
// without a build failure.
static_assert(std::all_of(std::begin(kRecords), std::end(kRecords), [](const auto& record) {
    return record.length <= kMaxConfigRecordLength;
}));

// A linear search that runs at compile time in the sub-page tables below and at run time in
// FindConfigRecord. An unknown identifier gives nullptr, which in a constexpr table would show up
// as a sub-page with no record.
constexpr const ConfigRecordDescriptor* RecordAt(std::uint8_t identifier) {
    for (const ConfigRecordDescriptor& record : kRecords) {
        if (record.identifier == identifier) {
            return &record;
        }
    }
    return nullptr;
}

// Single-record pages leave the sub-page name and caption empty, since only the SIM card page has
// sub-tabs.
constexpr ConfigSubPage kPosition[] = {{"", "", RecordAt(2)}};
// The APN texts come first and the APN mode second, giving the order of the SIM card page's two
// sub-tabs.
constexpr ConfigSubPage kSimcard[] = {{"TabAPN", "APN", RecordAt(4)},
                                      {"TabConfiguracao", "Configuração", RecordAt(33)}};
constexpr ConfigSubPage kOdometer[] = {{"", "", RecordAt(5)}};
constexpr ConfigSubPage kSpeeding[] = {{"", "", RecordAt(6)}};
constexpr ConfigSubPage kSleep[] = {{"", "", RecordAt(7)}};
constexpr ConfigSubPage kAcceleration[] = {{"", "", RecordAt(11)}};
constexpr ConfigSubPage kCurve[] = {{"", "", RecordAt(13)}};
constexpr ConfigSubPage kBlocking[] = {{"", "", RecordAt(12)}};

// By default a page needs an identified tracker before reading and has no sub-tab notebook.
constexpr ConfigPageDescriptor Page(int number, const char* objectName, const char* caption,
                                    std::span<const ConfigSubPage> subPages,
                                    bool readNeedsDevice = true, const char* subTabsName = "") {
    ConfigPageDescriptor page;
    page.number = number;
    page.objectName = objectName;
    page.caption = caption;
    page.readNeedsDevice = readNeedsDevice;
    page.subTabsName = subTabsName;
    page.subPages = subPages;
    return page;
}

// Page numbers are not contiguous (2 to 6, then 9 to 11), which is why FindConfigPage searches by
// number instead of indexing.
constexpr ConfigPageDescriptor kPages[] = {
    Page(2, "TabSheet2", "Intervalo de posição", kPosition),
    Page(3, "TabSheet3", "Simcard APN", kSimcard, true, "TabSimcard"),
    Page(4, "TabSheet4", "Hodômetro GPS", kOdometer),
    // Reading the speeding settings is the one request sent without an identified tracker.
    Page(5, "TabSheet5", "Excesso de velocidade", kSpeeding, false),
    Page(6, "TabSheet6", "Modo sleep", kSleep),
    Page(9, "TabSheet24", "Aceleração e desaceleração GPS", kAcceleration),
    Page(10, "TabSheet26", "Detecção de curva", kCurve),
    Page(11, "TabSheet27", "Bloqueio progressivo", kBlocking),
};

}  // namespace

// The span covers the whole static table in tab order; it stays valid for the program's life.
std::span<const ConfigPageDescriptor> ConfigPageTable() {
    return kPages;
}

// Returns nullptr for a number no page carries, for example 7 or 8.
const ConfigPageDescriptor* FindConfigPage(int number) {
    const auto* found = std::find_if(std::begin(kPages), std::end(kPages),
                                     [number](const auto& page) { return page.number == number; });
    return found == std::end(kPages) ? nullptr : found;
}

// Uses the same search as the sub-page tables, so both always agree on which records exist.
const ConfigRecordDescriptor* FindConfigRecord(std::uint8_t identifier) {
    return RecordAt(identifier);
}

std::span<const ConfigRecordDescriptor> ConfigRecordTable() {
    return kRecords;
}

}  // namespace travo

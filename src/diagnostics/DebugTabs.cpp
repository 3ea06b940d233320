/*
 * Holds the diagnostics window's five tabs as constant tables. Each tab carries its object name
 * and caption and points at one or two columns of rows, and each row pairs a caption with the
 * StatusLabel whose decoded text it shows. DebugTabs hands out the whole table, and the window
 * walks it in order, so the order of rows here is the order on screen.
 */
#include "diagnostics/DebugTabs.h"

#include <array>

namespace travo {
namespace {

using L = StatusLabel;

// One row per line, as the window shows them.
// clang-format off
constexpr DebugRow kRastreador[] = {
    {"Versão de hardware:", L::Aba1_1, {}},
    {"Versão de firmware:", L::Aba1_2, {}},
    {"Número serial:", L::Aba1_3, {}},
    {"Timestamp CPU:", L::Aba1_11, L::Aba1_12},
};

// Rows follow the screen, not the label numbering: the band row (Aba2_6) comes before the RSSI row
// (Aba2_5). The bar row has no value label, so the window puts the signal pictures there.
constexpr DebugRow kModemLeft[] = {
    {"Status conexão:", L::Aba2_1, {}},
    {"Estado GSM:", L::Aba2_2, {}},
    {"Estado GPRS:", L::Aba2_3, {}},
    {"Status do servidor:", L::Aba2_4, {}},
    {"Banda atual:", L::Aba2_6, {}},
    {"Nível de sinal (rssi):", L::Aba2_5, {}},
    {"Nível de sinal (bar):", {}, {}},
    {"Usando APN cfg:", L::Aba2_7, {}},
    {"Tentativas APN cfg:", L::Aba2_8, {}},
    {"Usando APN cops:", L::Aba2_20, {}},
    {"Usando APN simcard:", L::Aba2_21, {}},
};

constexpr DebugRow kModemRight[] = {
    {"Operadora cops:", L::Aba2_12, {}},
    {"Operadora simcard:", L::Aba2_13, {}},
    {"ERB MCC:", L::Aba2_14, {}},
    {"ERB MNC:", L::Aba2_16, {}},
    {"ERB LAC", L::Aba2_15, {}},
    {"ERB CELLID:", L::Aba2_22, {}},
};

// The timestamp row has a second label, Aba3_5, which is shown on the line under Aba3_4.
constexpr DebugRow kGps[] = {
    {"Estado modulo:", L::Aba3_1, {}},
    {"GPS válido:", L::Aba3_2, {}},
    {"HDOP atual:", L::Aba3_3, {}},
    {"Timestamp atual:", L::Aba3_4, L::Aba3_5},
    {"Latitude atual:", L::Aba3_6, {}},
    {"Longitude atual:", L::Aba3_7, {}},
    {"Hodômetro atual:", L::Aba3_8, {}},
    {"Velocidade atual:", L::Aba3_9, {}},
    {"Direção atual:", L::Aba3_10, {}},
    {"Altitude atual:", L::Aba3_11, {}},
};

constexpr DebugRow kFilaLeft[] = {
    {"ACK pendente:", L::Aba4_1, {}},
    {"Msg lida fifo:", L::Aba4_2, {}},
    {"Limite TX servidor:", L::Aba4_3, {}},
    {"Retrys envio servidor:", L::Aba4_4, {}},
    {"Tentativas TX erro:", L::Aba4_5, {}},
    {"Origem msg TX:", L::Aba4_6, {}},
    {"Retrys envio NACK:", L::Aba4_7, {}},
    {"Num seq mensagem:", L::Aba4_8, {}},
    {"Num seq enviado:", L::Aba4_9, {}},
    {"Num seq recebido:", L::Aba4_10, {}},
};

// A second column of one row; tabs with an empty right span have one column.
constexpr DebugRow kFilaRight[] = {
    {"Numero IP envio:", L::Aba4_11, {}},
};

constexpr DebugRow kStatus[] = {
    {"Sensor ignição:", L::Aba5_1, {}},
    {"Status bateria ext.:", L::Aba5_2, {}},
    {"Tensão bateria ext.:", L::Aba5_3, {}},
    {"Tensão bateria int.:", L::Aba5_4, {}},
    {"Status bloqueador:", L::Aba5_5, {}},
};

constexpr std::array<DebugTab, 5> kTabs = {{
    {"TabRastreador", "Rastreador", kRastreador, {}},
    {"TabModem", "Modem", kModemLeft, kModemRight},
    {"TabGPS", "GPS", kGps, {}},
    {"TabFila", "Fila", kFilaLeft, kFilaRight},
    {"TabStatus", "Status", kStatus, {}},
}};
// clang-format on

}  // namespace

// The spans refer to namespace-scope constexpr arrays, so callers may keep them for the whole life
// of the program.
std::span<const DebugTab> DebugTabs() {
    return kTabs;
}

}  // namespace travo

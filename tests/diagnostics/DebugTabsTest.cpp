/*
 * Checks the static layout table that DebugTabs returns, without building any window. Column
 * flattens each row into one string, so a whole column compares against an expected list in a
 * single EXPECT_EQ. The first test pins each tab's caption and the order of rows in its left and
 * right columns. The second checks rules that hold across the table: every caption is non-empty,
 * the one row with no value sits on tab index 1, each label's StatusLabelTab equals its tab
 * position plus one, and each StatusLabel is used exactly once, counting both value and lineBelow.
 */
#include "diagnostics/DebugTabs.h"

#include <gtest/gtest.h>

#include <map>
#include <vector>

namespace travo {
namespace {

// "caption -> value label" per column, "+name" for a label on the line below, "[bar]" for the
// signal pictures.
std::vector<std::string> Column(std::span<const DebugRow> rows) {
    std::vector<std::string> lines;
    for (const DebugRow& row : rows) {
        std::string line = std::string(row.caption) + " -> ";
        // A row with no value is drawn as "[bar]", yet its lineBelow is still appended below, so a
        // picture row that also carried a second label would show up as "[bar] +Name".
        line += row.value ? std::string(StatusLabelName(*row.value)) : "[bar]";
        if (row.lineBelow) {
            // Example: caption "Timestamp CPU:" with value Aba1_11 and lineBelow Aba1_12 becomes
            // "Timestamp CPU: -> LabelStatusAba1_11 +LabelStatusAba1_12".
            line += " +" + std::string(StatusLabelName(*row.lineBelow));
        }
        lines.push_back(line);
    }
    return lines;
}

using Lines = std::vector<std::string>;

TEST(DebugTabs, CaptionsAndValueLabelsOfEveryTab) {
    const auto tabs = DebugTabs();
    // The count is asserted before the loop, so indexing expected, which also has five entries, by
    // the tab index stays in range.
    ASSERT_EQ(tabs.size(), 5u);
    // Each entry is caption -> (left column, right column), and an empty list means that column
    // has no rows. Rows follow screen order, not label numbers: on Modem, Aba2_6 comes before
    // Aba2_5. Captions are compared byte for byte, so "ERB LAC" must stay without a colon.
    const std::vector<std::pair<std::string, std::pair<Lines, Lines>>> expected = {
        {"Rastreador",
         {{"Versão de hardware: -> LabelStatusAba1_1", "Versão de firmware: -> LabelStatusAba1_2",
           "Número serial: -> LabelStatusAba1_3",
           "Timestamp CPU: -> LabelStatusAba1_11 +LabelStatusAba1_12"},
          {}}},
        {"Modem",
         {{"Status conexão: -> LabelStatusAba2_1", "Estado GSM: -> LabelStatusAba2_2",
           "Estado GPRS: -> LabelStatusAba2_3", "Status do servidor: -> LabelStatusAba2_4",
           "Banda atual: -> LabelStatusAba2_6", "Nível de sinal (rssi): -> LabelStatusAba2_5",
           "Nível de sinal (bar): -> [bar]", "Usando APN cfg: -> LabelStatusAba2_7",
           "Tentativas APN cfg: -> LabelStatusAba2_8", "Usando APN cops: -> LabelStatusAba2_20",
           "Usando APN simcard: -> LabelStatusAba2_21"},
          {"Operadora cops: -> LabelStatusAba2_12", "Operadora simcard: -> LabelStatusAba2_13",
           "ERB MCC: -> LabelStatusAba2_14", "ERB MNC: -> LabelStatusAba2_16",
           "ERB LAC -> LabelStatusAba2_15", "ERB CELLID: -> LabelStatusAba2_22"}}},
        {"GPS",
         {{"Estado modulo: -> LabelStatusAba3_1", "GPS válido: -> LabelStatusAba3_2",
           "HDOP atual: -> LabelStatusAba3_3",
           "Timestamp atual: -> LabelStatusAba3_4 +LabelStatusAba3_5",
           "Latitude atual: -> LabelStatusAba3_6", "Longitude atual: -> LabelStatusAba3_7",
           "Hodômetro atual: -> LabelStatusAba3_8", "Velocidade atual: -> LabelStatusAba3_9",
           "Direção atual: -> LabelStatusAba3_10", "Altitude atual: -> LabelStatusAba3_11"},
          {}}},
        {"Fila",
         {{"ACK pendente: -> LabelStatusAba4_1", "Msg lida fifo: -> LabelStatusAba4_2",
           "Limite TX servidor: -> LabelStatusAba4_3",
           "Retrys envio servidor: -> LabelStatusAba4_4",
           "Tentativas TX erro: -> LabelStatusAba4_5", "Origem msg TX: -> LabelStatusAba4_6",
           "Retrys envio NACK: -> LabelStatusAba4_7", "Num seq mensagem: -> LabelStatusAba4_8",
           "Num seq enviado: -> LabelStatusAba4_9", "Num seq recebido: -> LabelStatusAba4_10"},
          {"Numero IP envio: -> LabelStatusAba4_11"}}},
        {"Status",
         {{"Sensor ignição: -> LabelStatusAba5_1", "Status bateria ext.: -> LabelStatusAba5_2",
           "Tensão bateria ext.: -> LabelStatusAba5_3", "Tensão bateria int.: -> LabelStatusAba5_4",
           "Status bloqueador: -> LabelStatusAba5_5"},
          {}}},
    };
    for (std::size_t t = 0; t < tabs.size(); ++t) {
        EXPECT_EQ(tabs[t].caption, expected[t].first);
        // Streaming the tab caption names the failing tab, since the vector diff alone does not
        // show it.
        EXPECT_EQ(Column(tabs[t].left), expected[t].second.first) << expected[t].first;
        EXPECT_EQ(Column(tabs[t].right), expected[t].second.second) << expected[t].first;
    }
}

TEST(DebugTabs, EveryValueLabelAppearsOnceOnItsOwnTab) {
    std::map<StatusLabel, int> seen;
    int signalRows = 0;
    const auto tabs = DebugTabs();
    for (std::size_t t = 0; t < tabs.size(); ++t) {
        // The spans are views, so copying them into the initializer list does not copy any rows.
        for (auto column : {tabs[t].left, tabs[t].right}) {
            for (const DebugRow& row : column) {
                EXPECT_FALSE(row.caption.empty());
                if (!row.value) {
                    ++signalRows;
                    // Index 1 is the second tab, Modem, because t counts from zero.
                    EXPECT_EQ(t, 1u) << "the signal pictures belong on the Modem tab";
                    continue;
                }
                // lineBelow labels such as Aba1_12 and Aba3_5 count toward uniqueness too, so a
                // label shown twice, once as a value and once below another row, fails.
                for (auto label : {row.value, row.lineBelow}) {
                    if (label) {
                        ++seen[*label];
                        // StatusLabelTab numbers tabs from one, hence t + 1.
                        EXPECT_EQ(StatusLabelTab(*label), static_cast<int>(t + 1))
                            << StatusLabelName(*label);
                    }
                }
            }
        }
    }
    EXPECT_EQ(signalRows, 1);
    // The number of distinct labels seen must equal kStatusLabelCount, and the loop below then
    // requires each one exactly once.
    EXPECT_EQ(seen.size(), kStatusLabelCount);
    for (const auto& [label, count] : seen) {
        EXPECT_EQ(count, 1) << StatusLabelName(label);
    }
}

}  // namespace
}  // namespace travo

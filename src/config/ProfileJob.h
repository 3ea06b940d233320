#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "config/BatchProcess.h"
#include "config/ProfileRules.h"

// The "Perfil" work shown to a technician: its texts, its result tables and the comparison of a
// profile with the tracker, the same in the desktop's window and in the page. UTF-8.
namespace travo {

inline constexpr const char* kReadAllCaption = "Ler todas as configurações";
inline constexpr const char* kWriteAllCaption = "Gravar todas as configurações";
inline constexpr const char* kCompareCaption = "Comparar com o equipamento";
inline constexpr const char* kOpenProfileCaption = "Abrir perfil…";
inline constexpr const char* kSaveProfileCaption = "Salvar perfil…";
inline constexpr const char* kNothingWrittenText = "Nada foi gravado.\n";
inline constexpr const char* kNothingToWriteText = "Nenhuma página tem valores para gravar.";
inline constexpr const char* kProfileNotSavedText = "O perfil não foi salvo.\n";
inline constexpr const char* kNothingToSaveText = "Nenhuma página tem valores para salvar.";
inline constexpr const char* kProfileSavedText = "PERFIL SALVO";
inline constexpr const char* kProfileNotOpenedText = "O perfil não foi aberto; nada mudou.\n";
inline constexpr const char* kOpenProfileFirstText =
    "Abra primeiro o perfil a comparar (Perfil > Abrir perfil…).";

// A record's title ("CONFIGURAÇÃO MODO SLEEP"), "Registro <n>" for an unknown one.
std::string RecordTitle(std::uint8_t identifier);

// "LENDO 2 DE 9: <title>" or "GRAVANDO …", before each record of a batch.
std::string BatchProgressText(bool writing, std::size_t done, std::size_t total,
                              std::uint8_t identifier);

// "7 de 9 registros lidos." or "… gravados e verificados.".
std::string RecordsSummaryText(const std::vector<BatchProcess::RecordResult>& results,
                               bool written);

// "PERFIL ABERTO: <n> REGISTROS EM EDIÇÃO".
std::string ProfileOpenedText(std::size_t records);

// A batch's result table: a title, the column headers, the rows, the summary below it, and
// the status line's text and colour (green for success).
struct ResultTable {
    std::string title;
    std::vector<std::string> headers;
    std::vector<std::vector<std::string>> rows;
    std::string summary;
    std::string status;
    bool success = false;
    int differences = 0;  // comparisons: fields that differ
};

// After "Ler todas" or "Gravar todas": a row per record with its outcome.
ResultTable BatchResultTable(const std::vector<BatchProcess::RecordResult>& results,
                             bool written, bool succeeded);

// After "Comparar com o equipamento": a row per field that differs (or per record of the
// profile that could not be read), against the records of the profile opened.
ResultTable ComparisonTable(const std::vector<ProfileRecord>& profile,
                            const std::vector<BatchProcess::RecordResult>& results,
                            bool succeeded);

// ASCII letters upper-cased, the rest as it stands (the summaries are plain ASCII).
std::string UpperAscii(std::string text);

}  // namespace travo

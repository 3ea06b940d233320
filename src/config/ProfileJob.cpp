/*
 * Builds the texts shown while records are read, written or compared in a batch, and the result
 * tables shown afterwards. Records are named by their table title, and the batch outcomes are
 * turned into rows, a summary line and an upper-case status. ComparisonTable matches each batch
 * result to the profile record with the same identifier and lists the fields where they differ.
 */
#include "config/ProfileJob.h"

namespace travo {

std::string RecordTitle(std::uint8_t identifier) {
    const ConfigRecordDescriptor* record = FindConfigRecord(identifier);
    // An identifier the table does not know is named by its number, for example "Registro 42".
    return record != nullptr ? std::string(record->statusTitle)
                             : "Registro " + std::to_string(identifier);
}

std::string BatchProgressText(bool writing, std::size_t done, std::size_t total,
                              std::uint8_t identifier) {
    // done counts finished records from 0, so the record in progress is done + 1. For example, 0
    // of 5 while reading shows "LENDO 1 DE 5: " followed by the title.
    return std::string(writing ? "GRAVANDO " : "LENDO ") + std::to_string(done + 1) + " DE " +
           std::to_string(total) + ": " + RecordTitle(identifier);
}

std::string RecordsSummaryText(const std::vector<BatchProcess::RecordResult>& results,
                               bool written) {
    std::size_t good = 0;
    // Only Read and Verified outcomes count as good, so 3 good results out of 4 read "3 de 4
    // registros lidos.".
    for (const BatchProcess::RecordResult& result : results) {
        good += result.outcome == BatchProcess::Outcome::Read ||
                        result.outcome == BatchProcess::Outcome::Verified
                    ? 1
                    : 0;
    }
    return std::to_string(good) + " de " + std::to_string(results.size()) + " registros " +
           (written ? "gravados e verificados" : "lidos") + ".";
}

std::string ProfileOpenedText(std::size_t records) {
    return "PERFIL ABERTO: " + std::to_string(records) + " REGISTROS EM EDIÇÃO";
}

std::string UpperAscii(std::string text) {
    // Only a to z are changed, so accented letters in UTF-8 are left as they are.
    for (char& c : text) {
        if (c >= 'a' && c <= 'z') {
            c = static_cast<char>(c - 'a' + 'A');
        }
    }
    return text;
}

ResultTable BatchResultTable(const std::vector<BatchProcess::RecordResult>& results,
                             bool written, bool succeeded) {
    ResultTable table;
    table.title = written ? kWriteAllCaption : kReadAllCaption;
    table.headers = {"Registro", "Resultado"};
    for (const BatchProcess::RecordResult& result : results) {
        table.rows.push_back({RecordTitle(result.identifier), OutcomeText(result.outcome)});
    }
    table.summary = RecordsSummaryText(results, written);
    table.status = UpperAscii(table.summary);
    table.success = succeeded;
    return table;
}

ResultTable ComparisonTable(const std::vector<ProfileRecord>& profile,
                            const std::vector<BatchProcess::RecordResult>& results,
                            bool succeeded) {
    ResultTable table;
    table.title = kCompareCaption;
    table.headers = {"Campo", "Perfil", "Equipamento"};
    for (const BatchProcess::RecordResult& result : results) {
        const ProfileRecord* mine = nullptr;
        for (const ProfileRecord& record : profile) {
            // The loop does not stop at a match, so when identifiers repeat, the last profile
            // record with that identifier is used.
            mine = record.identifier == result.identifier ? &record : mine;
        }
        if (mine == nullptr) {
            continue;
        }
        // A record that could not be read gets one row, with its outcome in the tracker column and
        // the profile column left empty.
        if (result.outcome != BatchProcess::Outcome::Read) {
            table.rows.push_back({RecordTitle(result.identifier), "", OutcomeText(result.outcome)});
            continue;
        }
        // Only results whose identifier the table knows can reach this point, because the pointer
        // is dereferenced without a check.
        const ConfigRecordDescriptor& record = *FindConfigRecord(result.identifier);
        for (const FieldDifference& d : CompareRecord(record, mine->values, result.values)) {
            table.rows.push_back({d.caption, d.profileValue, d.trackerValue});
            ++table.differences;
        }
    }
    // A failed batch is reported first, even when differences were found. Otherwise the summary
    // gives the count of differing fields, each one a row.
    table.summary = !succeeded ? "Nem todos os registros puderam ser lidos."
                    : table.differences == 0
                        ? "O equipamento tem exatamente os valores do perfil."
                        : std::to_string(table.differences) + " campos diferem do perfil.";
    table.success = succeeded && table.differences == 0;
    table.status =
        table.success ? "EQUIPAMENTO IGUAL AO PERFIL" : "EQUIPAMENTO DIFERENTE DO PERFIL";
    return table;
}

}  // namespace travo

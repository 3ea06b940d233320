#pragma once

#include <QString>

#include "app/cli/CliOptions.h"
#include "history/HistoryEntry.h"

namespace travo::cli {

enum class HistoryForm {
    Table,      // aligned columns, for a person at a terminal
    JsonLines,  // one object per entry with every field, for programs
};

// travo-cli history: opens the history at `path` (created when missing), gives the entries left
// running by programs of this computer that have ended the outcome "interrupted", as every
// program of the tool does at its start, then lists the entries `filter` takes, newest first,
// on standard output, in big chunks. Returns the program's status: Success when listed (also
// when nothing matched: the table form then says "Nenhuma entrada." on standard error), and
// OutputFile when the history cannot be opened or read, or standard output lost the listing.
ExitCode ListHistory(const QString& path, const history::Filter& filter, HistoryForm form);

}  // namespace travo::cli

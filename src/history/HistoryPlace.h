#pragma once

#include <QString>

// Where the history's file lives. On Windows it is the user's local data folder
// (%LOCALAPPDATA%): a roaming profile may be redirected to a network share, where SQLite's WAL
// mode cannot work, and is copied at every logoff. Versions before kept it in the roaming
// folder (%APPDATA%); it is moved from there once. On Linux both folders are the same one, and
// nothing moves.
namespace travo::history {

// Moves the history at `former` (the file with what SQLite keeps beside it) to `current`,
// when there is a file at `former` and none at `current`; a file at `current` is never
// replaced and the one at `former` is then left alone. What the journal (-wal) holds is put into
// the file first, and the move is made only when no program has it open (its -wal and -shm are
// gone once the last one closes it): the file always goes alone, in one rename, so no journal
// ever lies beside another file than its own. Anything that stands in the way leaves everything
// where it is, for the next start. True when moved; the first Recorder of `current` then says
// so (TakeMoveNotice), whichever program moved it.
bool MoveFormerHistory(const QString& former, const QString& current);

// The history's file to use: `current`, once the one at `former` (if any) has been moved there;
// `former` itself while it is still there and nothing is at `current` (another program has it
// open), so that no second history is begun beside it before it can be moved.
QString SettledHistoryPath(const QString& former, const QString& current);

// The notice a move left for the history at `path`, taken once among all programs: empty when
// there is none, or another program took it.
QString TakeMoveNotice(const QString& path);

}  // namespace travo::history

#pragma once

#include <QDialog>
#include <QUrl>
#include <functional>

#include "history/HistoryEntry.h"

class QJsonArray;
class QVBoxLayout;

namespace travo {

class Prompts;

// Opens a file with the program the desktop gives its kind (QDesktopServices::openUrl in the
// window; tests record the call instead of starting a program).
using FileOpener = std::function<bool(const QUrl&)>;

// One history entry in full ("DetalhesHistorico"): every field, then what its kind added: the
// records of a read, write or compare, the figures of an update, the items and verdict of an
// installation check, and a button to open each file the job used or wrote while it is still
// there.
class HistoryDetailsDialog : public QDialog {
    Q_OBJECT
public:
    HistoryDetailsDialog(const history::Entry& entry, Prompts& prompts, FileOpener opener,
                         QWidget* parent = nullptr);

private:
    void AddFields(QVBoxLayout* layout);
    void AddRecords(QVBoxLayout* layout, const QJsonArray& records);
    void AddUpdate(QVBoxLayout* layout);
    void AddCheck(QVBoxLayout* layout);
    void AddFiles(QVBoxLayout* layout);
    void AddOthers(QVBoxLayout* layout);
    void OpenFile(const QString& path);

    const history::Entry entry_;
    Prompts& prompts_;
    FileOpener opener_;
    int files_ = 0;  // the buttons made so far, for their names
};

}  // namespace travo

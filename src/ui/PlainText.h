#pragma once

#include <QString>

class QWidget;

// Texts that came from a person, a tracker, a file or a team's server (a vehicle's plate, a
// user's name, a port, a server's error) are shown as typed. Qt reads a label's or a
// tooltip's text as rich text when it looks like HTML, so "<h1>APROVADO</h1>" would show in
// large letters and "<img src=…>" would load a picture; the tool writes no rich text of its
// own, so every label of its windows is plain.
namespace travo {

// Every label under `root` made so far (those of layouts' rows too) shows its text as
// typed. Called by each window once its widgets are made.
void ShowTextsAsTyped(QWidget* root);

// A tooltip that shows `text` as typed: a text that would be read as rich text is escaped
// into rich text that reads as it; any other is given as it is.
QString PlainToolTip(const QString& text);

}  // namespace travo

#pragma once

#include <QLabel>
#include <QString>
#include <QTextDocument>

namespace travo::test {

// What a person sees of a text Qt shows: the text itself where Qt takes it as typed, what its
// rich text reads as where Qt takes it for HTML.
inline QString Shown(const QString& text, Qt::TextFormat format) {
    const bool rich =
        format == Qt::RichText || (format == Qt::AutoText && Qt::mightBeRichText(text));
    if (!rich) {
        return text;
    }
    QTextDocument document;
    document.setHtml(text);
    return document.toPlainText();
}

inline QString Shown(const QLabel* label) {
    return Shown(label->text(), label->textFormat());
}

// Tooltips are read as rich text whenever they look like it.
inline QString ShownToolTip(const QString& tip) {
    return Shown(tip, Qt::AutoText);
}

}  // namespace travo::test

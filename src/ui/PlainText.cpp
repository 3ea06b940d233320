/*
 * Forces plain-text format on labels, including root when it is a label itself, and escapes a
 * tooltip's text only when Qt would take it as rich text.
 */
#include "ui/PlainText.h"

#include <QLabel>
#include <QTextDocument>
#include <QWidget>

namespace travo {

void ShowTextsAsTyped(QWidget* root) {
    const QList<QLabel*> labels = root->findChildren<QLabel*>();
    for (QLabel* label : labels) {
        label->setTextFormat(Qt::PlainText);
    }
    if (auto* label = qobject_cast<QLabel*>(root)) {
        label->setTextFormat(Qt::PlainText);
    }
}

QString PlainToolTip(const QString& text) {
    if (!Qt::mightBeRichText(text)) {
        return text;
    }
    return Qt::convertFromPlainText(text, Qt::WhiteSpaceNormal);
}

}  // namespace travo

/*
 * Reads and edits a text field through the document behind it, reached by the field's
 * "textDocument" property. Reading takes the document's raw text, and fromRaw() turns its
 * separators into line feeds; the shaping test scans the raw text directly. replaceSelection()
 * writes through a cursor on the same document, then moves the field's own cursor.
 */
#include "TypedText.h"

#include <QClipboard>
#include <QGuiApplication>
#include <QQuickItem>
#include <QQuickTextDocument>
#include <QTextCursor>
#include <QTextDocument>

QString TypedText::of(QQuickItem* field) {
    if (!field) return {};
    auto* text = field->property("textDocument").value<QQuickTextDocument*>();
    // A field that gives no document is read through its "text" property instead.
    if (!text || !text->textDocument()) return field->property("text").toString();
    return fromRaw(text->textDocument()->toRawText());
}

QString TypedText::fromRaw(QString raw) {
    return raw.replace(QChar::ParagraphSeparator, QLatin1Char('\n'))
        .replace(QChar::LineSeparator, QLatin1Char('\n'));
}

bool TypedText::needsShaping(QQuickItem* field) {
    if (!field) return false;
    auto* text = field->property("textDocument").value<QQuickTextDocument*>();
    return needsShaping(text && text->textDocument() ? text->textDocument()->toRawText()
                                                     : field->property("text").toString());
}

bool TypedText::needsShaping(const QString& text) {
    for (const QChar c : text) {
        // Below the Hebrew block, Latin, Greek, Cyrillic and Armenian read letter by letter.
        if (c.unicode() < 0x0590) {
            // A precomposed é (U+00E9) passes, but an e followed by U+0301 needs shaping.
            if (c.unicode() >= 0x0300 && c.unicode() < 0x0370) return true; // combining marks
            continue;
        }
        // The scripts listed read letter by letter; one that is not listed, such as Hebrew or
        // Arabic, counts as needing shaping, so one such character settles the answer.
        switch (c.script()) {
        case QChar::Script_Common:
        case QChar::Script_Latin:
        case QChar::Script_Greek:
        case QChar::Script_Cyrillic:
        case QChar::Script_Han:
        case QChar::Script_Hiragana:
        case QChar::Script_Katakana:
        case QChar::Script_Bopomofo:
        case QChar::Script_Hangul:
        case QChar::Script_Unknown:
            continue;
        default:
            return true;
        }
    }
    return false;
}

QString TypedText::clipboardText() {
    return QGuiApplication::clipboard()->text();
}

void TypedText::replaceSelection(QQuickItem* field, const QString& text) {
    if (!field) return;
    auto* document = field->property("textDocument").value<QQuickTextDocument*>();
    if (!document || !document->textDocument()) return;
    QTextCursor cursor(document->textDocument());
    cursor.setPosition(field->property("selectionStart").toInt());
    // Keeping the anchor at the start selects up to the end, and insertText() replaces that
    // selection. With both ends equal nothing is removed.
    cursor.setPosition(field->property("selectionEnd").toInt(), QTextCursor::KeepAnchor);
    // The edit block joins the removal and the insertion into a single undo step.
    cursor.beginEditBlock();
    cursor.insertText(text);
    cursor.endEditBlock();
    // The field's own cursor and anchor, where the selection was, go after the text.
    field->setProperty("cursorPosition", cursor.position());
}

#pragma once

#include <QObject>
#include <QString>
#include <QtQml/qqmlregistration.h>

class QQuickItem;

/// The text of a plain text field as typed. A field's `text` is its document's plain text, in
/// which a no-break space (U+00A0) reads as a space; here it and every other character stay as
/// typed (U+202F included), but for the breaks of lines. The document keeps a line break as a
/// line separator (U+2028, which Shift+Return makes too) and a paragraph break as a paragraph
/// separator (U+2029, which Return makes too): a typed separator cannot be told from the key,
/// so both read as line feeds, the break the model reads.
class TypedText : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_SINGLETON

public:
    using QObject::QObject;

    /// The text of `field` (a TextEdit or TextArea) as typed; empty for no field.
    Q_INVOKABLE static QString of(QQuickItem* field);
    /// A document's raw text as typed: its line and paragraph breaks as line feeds.
    [[nodiscard]] static QString fromRaw(QString raw);
    /// Whether the text of `field` holds a script that needs shaping to read (Arabic joins its
    /// letters, Indic scripts form clusters, marks sit on their letters), which a long text
    /// drawn unshaped would break.
    Q_INVOKABLE static bool needsShaping(QQuickItem* field);
    [[nodiscard]] static bool needsShaping(const QString& text);
    /// The clipboard's plain text; empty when it holds none.
    Q_INVOKABLE static QString clipboardText();
    /// Puts `text` in place of the selection of `field` (at its cursor when nothing is
    /// selected) as one edit, which one undo takes back, the cursor after it. The text goes in
    /// as it stands: no document fragment of it is built first.
    Q_INVOKABLE static void replaceSelection(QQuickItem* field, const QString& text);
};

#pragma once

#include <QObject>
#include <QString>
#include <QtQml/qqmlregistration.h>

/// The bounds every view puts on a text from outside, for QML: a name for the accessibility
/// bus of a few hundred characters at most, and the head of a text too large to show whole
/// with the line that says it is cut.
class QQuickItem;

class TextBounds : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_SINGLETON

public:
    using QObject::QObject;

    /// At most 300 characters on one line, "…" when cut.
    Q_INVOKABLE static QString name(const QString& text);
    /// The text within `limit` characters, cut at a line end where one is near the limit.
    Q_INVOKABLE static QString head(const QString& text, int limit);
    /// "" when the text fits `limit`, else the line saying how much is shown and `how` to get
    /// it whole.
    Q_INVOKABLE static QString note(const QString& text, int limit, const QString& how);
    /// Scrolls `flickable` for a key as a reading view does (arrows, PageUp, PageDown, Space,
    /// Home, End, with Ctrl or not); whether the key was one of those.
    Q_INVOKABLE static bool scrollByKey(QQuickItem* flickable, int key, int modifiers);
};

#pragma once

#include <QObject>
#include <QString>
#include <QStringList>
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
    /// A label from outside laid out on one row: at most `limit` characters on one line, "…"
    /// when cut; eliding a longer text would lay it out whole first.
    Q_INVOKABLE static QString line(const QString& text, int limit = 300);
    /// The items of a list from outside that a view shows: a bounded number, each bounded.
    Q_INVOKABLE static QStringList items(const QStringList& list);
    /// "" when a list of `total` items is shown whole, else our line saying how many more.
    Q_INVOKABLE static QString more(int total, const QString& how = {});
    /// A name from outside inside a line of ours, unable to reorder the line around it.
    Q_INVOKABLE static QString isolated(const QString& text);
    /// Scrolls `flickable` for a key as a reading view does (arrows, PageUp, PageDown, Space,
    /// Home, End, with Ctrl or not); whether the key was one of those.
    Q_INVOKABLE static bool scrollByKey(QQuickItem* flickable, int key, int modifiers);
};

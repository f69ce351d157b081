#pragma once

#include <QList>
#include <QObject>
#include <QPointer>
#include <QQuickWindow>
#include <QStringList>
#include <QtQml/qqmlregistration.h>

class QJSEngine;
class QQmlEngine;

/// The code windows opened from code blocks, kept for the whole process so that a window
/// outlives the block that opened it; closed windows are let go at the next opening. Also the
/// clipboard for the code views' copy buttons.
class CodeWindows : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_SINGLETON

public:
    explicit CodeWindows(QQmlEngine* engine = nullptr, QObject* parent = nullptr);
    static CodeWindows* create(QQmlEngine* engine, QJSEngine*) { return new CodeWindows(engine); }
    ~CodeWindows() override;

    /// Opens a 780 × 560 window titled "Code — <language>" ("Code — extrait" without one).
    Q_INVOKABLE void open(const QString& language, const QString& code);
    /// Puts the text on the clipboard as plain text; whether the clipboard holds it afterwards
    /// (a display server may refuse a window that is not in front).
    Q_INVOKABLE bool copy(const QString& text) const;

    /// Whether long code folds to a preview ("replierCodeLong"), read anew at each call.
    Q_INVOKABLE bool replierCodeLong() const;

    /// The titles of the windows kept, oldest first.
    [[nodiscard]] QStringList titles() const;
    [[nodiscard]] QList<QQuickWindow*> windows() const;

private:
    QQmlEngine* m_engine = nullptr;
    QList<QPointer<QQuickWindow>> m_windows;
};

/*
 * Builds a QML window for each piece of code to show and keeps weak pointers to the windows, so
 * that one destroyed elsewhere reads as null. Each opening first drops the windows that are gone
 * or hidden, then builds, centres and shows the new one; the destructor deletes whatever is left.
 * A closed window may therefore stay in the list until the next opening.
 */
#include "ui/main/transcript/CodeWindows.h"

#include "store/AppSettings.h"

#include <QClipboard>
#include <QGuiApplication>
#include <QQmlComponent>
#include <QQmlEngine>
#include <QScreen>

CodeWindows::CodeWindows(QQmlEngine* engine, QObject* parent)
    : QObject(parent)
    , m_engine(engine) {}

CodeWindows::~CodeWindows() {
    for (const QPointer<QQuickWindow>& window : m_windows)
        delete window.data();
}

void CodeWindows::open(const QString& language, const QString& code) {
    m_windows.removeIf([](const QPointer<QQuickWindow>& window) {
        if (window && window->isVisible()) return false;
        if (window) window->deleteLater();
        return true;
    });
    // Without an engine given at construction, the one this object belongs to serves; with
    // neither, nothing opens.
    QQmlEngine* engine = m_engine ? m_engine : qmlEngine(this);
    if (!engine) return;
    QQmlComponent component(engine, QUrl(QStringLiteral("qrc:/Korvu/Transcript/CodeWindow.qml")));
    const QString title =
        QStringLiteral("Code — ") + (language.isEmpty() ? QStringLiteral("extrait") : language);
    QObject* created =
        component.createWithInitialProperties({{QStringLiteral("language"), language},
                                               {QStringLiteral("code"), code},
                                               {QStringLiteral("title"), title}});
    auto* window = qobject_cast<QQuickWindow*>(created);
    // Null covers both a component that failed to build and a root object that is not a window;
    // deleting null does nothing.
    if (!window) {
        delete created;
        return;
    }
    if (const QScreen* screen = window->screen()) {
        const QRect area = screen->availableGeometry();
        window->setPosition(area.center() - QPoint(window->width() / 2, window->height() / 2));
    }
    // In front, but not asked to take the keyboard.
    window->show();
    window->raise();
    m_windows.append(window);
}

bool CodeWindows::copy(const QString& text) const {
    QClipboard* clipboard = QGuiApplication::clipboard();
    if (!clipboard) return false;
    // Emptied first, so that an equal text left from before cannot pass for a successful copy in
    // the comparison below.
    clipboard->clear();
    clipboard->setText(text);
    return clipboard->text() == text;
}

bool CodeWindows::replierCodeLong() const {
    return AppSettings::replierCodeLong();
}

QStringList CodeWindows::titles() const {
    QStringList result;
    for (const QPointer<QQuickWindow>& window : m_windows) {
        if (window) result << window->title();
    }
    return result;
}

QList<QQuickWindow*> CodeWindows::windows() const {
    QList<QQuickWindow*> result;
    for (const QPointer<QQuickWindow>& window : m_windows) {
        if (window) result << window.data();
    }
    return result;
}

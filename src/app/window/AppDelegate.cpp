/*
 * Ties the window's life to the process's: the constructor hooks applicationWillTerminate() to
 * aboutToQuit, and a reopen ends in the same raise and focus request as a launch.
 */
#include "app/window/AppDelegate.h"

#include "platform/PreviewServer.h"
#include "store/ProjectManager.h"

#include <QGuiApplication>
#include <QWindow>

AppDelegate::AppDelegate(QGuiApplication& app)
    : QObject(&app) {
    QGuiApplication::setQuitOnLastWindowClosed(applicationShouldTerminateAfterLastWindowClosed());
    connect(&app, &QCoreApplication::aboutToQuit, this, &AppDelegate::applicationWillTerminate);
}

void AppDelegate::applicationDidFinishLaunching(QWindow* window) {
    if (!window) return;
    window->raise();
    window->requestActivate();
}

void AppDelegate::applicationShouldHandleReopen(QWindow* window) {
    if (!window) return;
    // Clears the minimised flag alone, so a window that was also maximised comes back maximised.
    if (window->windowStates() & Qt::WindowMinimized)
        window->setWindowStates(window->windowStates() & ~Qt::WindowMinimized);
    window->show();
    applicationDidFinishLaunching(window);
}

void AppDelegate::applicationWillTerminate() {
    ProjectManager::shared().stopAllBackground();
    PreviewServer::shared().stopAll();
}

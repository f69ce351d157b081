#pragma once

#include <QObject>

class QGuiApplication;
class QWindow;

/// What the application does at the edges of its life: it brings its window forward once
/// launched, ends with its last window, and on the way out stops what it started in the
/// background. Created by main() as a child of the application object.
class AppDelegate : public QObject {
    Q_OBJECT

public:
    explicit AppDelegate(QGuiApplication& app);

    // The window is shown: raise it and ask for the focus.
    void applicationDidFinishLaunching(QWindow* window);
    // A later start asked for the window: shown again if minimised, raised, focused.
    void applicationShouldHandleReopen(QWindow* window);
    static bool applicationShouldTerminateAfterLastWindowClosed() { return true; }
    // Stops, in this order, the projects' background commands and the preview servers, and
    // waits for them: whatever ends the application (the last window, a signal), no server
    // outlives it.
    static void applicationWillTerminate();
};

#include "core/ThreadOwners.h"

#include <QGuiApplication>
#include <gmock/gmock.h>

// Every test program runs with an application object, so that event loops, timers,
// processes and coroutines behave as in the application.
int main(int argc, char** argv) {
    testing::InitGoogleMock(&argc, argv);
    QGuiApplication app(argc, argv);
    // Same names as the application, so QSettings() reads and writes the same store.
    QGuiApplication::setOrganizationName(QStringLiteral("Korvu"));
    QGuiApplication::setApplicationName(QStringLiteral("Korvu"));
    const int code = RUN_ALL_TESTS();
    ThreadOwners::destroyAll();
    return code;
}

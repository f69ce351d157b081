#include <QGuiApplication>

#include <gmock/gmock.h>

// Every test program runs with an application object, so that event loops, timers,
// processes and coroutines behave as in the application.
int main(int argc, char** argv)
{
    testing::InitGoogleMock(&argc, argv);
    QGuiApplication app(argc, argv);
    return RUN_ALL_TESTS();
}

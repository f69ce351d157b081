/*
 * Checks that ending the application stops what it started in the background. One project gets a
 * real Python HTTP server and a preview server; both must accept connections before
 * applicationWillTerminate is called, so that the refusals afterwards prove something.
 */
#include "app/window/AppDelegate.h"

#include "platform/PreviewServer.h"
#include "store/ProjectManager.h"
#include "support/LoopbackPorts.h"

#include <QDir>
#include <QTcpSocket>
#include <QTest>
#include <gtest/gtest.h>
#include <qcoro/qcorotask.h>

namespace {

// Waits at most 500 ms for a connection, which closes again on return, so it can be polled.
bool accepts(quint16 port) {
    QTcpSocket socket;
    socket.connectToHost(QHostAddress::LocalHost, port);
    return socket.waitForConnected(500);
}

TEST(AppDelegateTest, EndingTheApplicationStopsBackgroundCommandsAndPreviewServers) {
    ProjectManager& pm = ProjectManager::shared();
    const QString project = pm.createProject("Serveur", "")->id;
    const QString workspace = pm.workspaceURL(project);
    QDir().mkpath(workspace);

    const quint16 port = LoopbackPorts::unused();
    const auto started = QCoro::waitFor(pm.startBackground(
        project, QString("python3 -m http.server %1 --bind 127.0.0.1").arg(port)));
    ASSERT_TRUE(started.running) << started.log.toStdString();
    // The start answers after a few seconds even when a loaded machine has not bound the port yet.
    ASSERT_TRUE(QTest::qWaitFor([&] { return accepts(port); }, 30000)) << started.log.toStdString();
    const std::optional<QUrl> preview =
        QCoro::waitFor(PreviewServer::shared().baseURL(project, workspace));
    ASSERT_TRUE(preview) << "no preview server";
    ASSERT_TRUE(QTest::qWaitFor([&] { return accepts(preview->port()); }, 30000));

    AppDelegate::applicationWillTerminate();

    // The managers must have forgotten both servers as soon as the call returns. The ports are
    // polled for up to 10 s each, since a forgotten process could still be listening.
    EXPECT_FALSE(pm.backgroundProcess(project));
    EXPECT_FALSE(PreviewServer::shared().running(project));
    EXPECT_TRUE(QTest::qWaitFor([&] { return !accepts(port); }, 10000));
    EXPECT_TRUE(QTest::qWaitFor([&] { return !accepts(quint16(preview->port())); }, 10000));
}

} // namespace

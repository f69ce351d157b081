#include "platform/PreviewServer.h"

#include "support/Waiting.h"

#include <QCoreApplication>
#include <QCoroNetworkReply>
#include <QCoroTask>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QNetworkAccessManager>
#include <QNetworkInterface>
#include <QNetworkReply>
#include <QRegularExpression>
#include <QSignalSpy>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <csignal>
#include <gtest/gtest.h>
#include <sys/wait.h>

namespace {

void writeText(const QString& path, const QByteArray& text) {
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(text);
}

// The body of a GET, or an empty optional when the request fails.
std::optional<QByteArray> fetch(const QUrl& url) {
    QNetworkAccessManager network;
    auto task = [&]() -> QCoro::Task<std::optional<QByteArray>> {
        std::unique_ptr<QNetworkReply> reply(network.get(QNetworkRequest(url)));
        co_await reply.get();
        if (reply->error() != QNetworkReply::NoError) co_return std::nullopt;
        co_return reply->readAll();
    };
    return QCoro::waitFor(task());
}

std::optional<QUrl> baseURL(PreviewServer& registry, const QString& project, const QString& root) {
    return QCoro::waitFor(registry.baseURL(project, root));
}

bool waitUntilGone(QPointer<QProcess> process) {
    if (!process || process->state() == QProcess::NotRunning) return true;
    QSignalSpy finished(process.get(), &QProcess::finished);
    return finished.wait(static_cast<int>(TestWait::readyLimit.count()));
}

class PreviewServerTest : public testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(folderA.isValid() && folderB.isValid());
        writeText(folderA.filePath("page.html"), "alpha");
        writeText(folderB.filePath("page.html"), "beta");
    }
    void TearDown() override { registry.stopAll(); }

    QTemporaryDir folderA, folderB;
    PreviewServer registry;
};

TEST_F(PreviewServerTest, TwoProjectsGetTwoServersServingTheirOwnFiles) {
    const auto a = baseURL(registry, "A", folderA.path());
    const auto b = baseURL(registry, "B", folderB.path());
    ASSERT_TRUE(a && b);
    EXPECT_EQ(a->scheme(), "http");
    EXPECT_EQ(a->host(), "localhost");
    // Each server's own secret comes first in its addresses.
    EXPECT_TRUE(QRegularExpression("^/[A-Za-z0-9_-]{32}/$").match(a->path()).hasMatch())
        << a->path().toStdString();
    EXPECT_NE(a->path(), b->path());
    EXPECT_NE(a->port(), b->port());
    EXPECT_EQ(fetch(a->resolved(QUrl("page.html"))), QByteArray("alpha"));
    EXPECT_EQ(fetch(b->resolved(QUrl("page.html"))), QByteArray("beta"));
}

TEST_F(PreviewServerTest, RepeatedRequestReusesTheRunningServer) {
    const auto first = baseURL(registry, "A", folderA.path());
    ASSERT_TRUE(first);
    const auto process = registry.running("A")->process;
    EXPECT_EQ(baseURL(registry, "A", folderA.path()), first);
    EXPECT_EQ(registry.running("A")->process, process);
}

TEST_F(PreviewServerTest, SimultaneousRequestsShareOneServer) {
    auto both = [&]() -> QCoro::Task<std::pair<std::optional<QUrl>, std::optional<QUrl>>> {
        auto first = registry.baseURL("A", folderA.path());
        auto second = registry.baseURL("A", folderA.path());
        auto a = co_await first;
        auto b = co_await second;
        co_return std::pair{a, b};
    };
    const auto [a, b] = QCoro::waitFor(both());
    ASSERT_TRUE(a && b);
    EXPECT_EQ(a, b);
    EXPECT_EQ(registry.findChildren<QProcess*>().size(), 1);
}

TEST_F(PreviewServerTest, ListensOnLoopbackOnly) {
    const auto base = baseURL(registry, "A", folderA.path());
    ASSERT_TRUE(base);
    QTcpSocket socket;
    // Any address of this machine that is not loopback must be refused.
    for (const QHostAddress& address : QNetworkInterface::allAddresses()) {
        if (address.isLoopback() || address.protocol() != QAbstractSocket::IPv4Protocol) continue;
        socket.connectToHost(address, base->port());
        EXPECT_FALSE(socket.waitForConnected(2000)) << address.toString().toStdString();
        socket.abort();
    }
    EXPECT_EQ(
        fetch(QUrl(
            QStringLiteral("http://127.0.0.1:%1%2page.html").arg(base->port()).arg(base->path()))),
        QByteArray("alpha"));
}

TEST_F(PreviewServerTest, NewFolderRestartsTheProjectServer) {
    const auto first = baseURL(registry, "A", folderA.path());
    ASSERT_TRUE(first);
    const QPointer<QProcess> old = registry.running("A")->process;

    const auto second = baseURL(registry, "A", folderB.path());
    ASSERT_TRUE(second);
    EXPECT_EQ(fetch(second->resolved(QUrl("page.html"))), QByteArray("beta"));
    EXPECT_TRUE(waitUntilGone(old));
}

TEST_F(PreviewServerTest, KilledServerIsReplacedOnTheNextRequest) {
    ASSERT_TRUE(baseURL(registry, "A", folderA.path()));
    const QPointer<QProcess> old = registry.running("A")->process;
    const qint64 oldPid = old->processId();
    ::kill(static_cast<pid_t>(oldPid), SIGKILL);
    ASSERT_TRUE(waitUntilGone(old));

    const auto next = baseURL(registry, "A", folderA.path());
    ASSERT_TRUE(next);
    EXPECT_NE(registry.running("A")->process->processId(), oldPid);
    EXPECT_EQ(fetch(next->resolved(QUrl("page.html"))), QByteArray("alpha"));
}

TEST_F(PreviewServerTest, ServerKilledJustBeforeARequestIsReplacedByThatRequest) {
    ASSERT_TRUE(baseURL(registry, "A", folderA.path()));
    const qint64 oldPid = registry.running("A")->process->processId();
    // Dead, but not yet reaped: no event is processed between its death and the request, so
    // the registry still sees the old process as running when the request starts.
    ::kill(static_cast<pid_t>(oldPid), SIGKILL);
    siginfo_t info{};
    ASSERT_EQ(::waitid(P_PID, static_cast<id_t>(oldPid), &info, WEXITED | WNOWAIT), 0);

    const auto next = baseURL(registry, "A", folderA.path());
    ASSERT_TRUE(next);
    EXPECT_NE(registry.running("A")->process->processId(), oldPid);
    EXPECT_EQ(fetch(next->resolved(QUrl("page.html"))), QByteArray("alpha"));
}

TEST_F(PreviewServerTest, StopAllTerminatesEveryServerAndForgetsThem) {
    ASSERT_TRUE(baseURL(registry, "A", folderA.path()));
    ASSERT_TRUE(baseURL(registry, "B", folderB.path()));
    const QPointer<QProcess> a = registry.running("A")->process;
    const QPointer<QProcess> b = registry.running("B")->process;

    registry.stopAll();
    EXPECT_FALSE(registry.running("A"));
    EXPECT_FALSE(registry.running("B"));
    EXPECT_TRUE(waitUntilGone(a));
    EXPECT_TRUE(waitUntilGone(b));

    const auto again = baseURL(registry, "A", folderA.path());
    ASSERT_TRUE(again);
    EXPECT_EQ(fetch(again->resolved(QUrl("page.html"))), QByteArray("alpha"));
}

TEST_F(PreviewServerTest, StoppingOneProjectLeavesTheOthersServing) {
    ASSERT_TRUE(baseURL(registry, "A", folderA.path()));
    const auto b = baseURL(registry, "B", folderB.path());
    ASSERT_TRUE(b);
    const QPointer<QProcess> a = registry.running("A")->process;

    registry.stop("A");
    registry.stop("nobody");
    EXPECT_FALSE(registry.running("A"));
    EXPECT_TRUE(waitUntilGone(a));
    EXPECT_EQ(fetch(b->resolved(QUrl("page.html"))), QByteArray("beta"));
}

TEST_F(PreviewServerTest, ApplicationQuitStopsTheServers) {
    ASSERT_TRUE(baseURL(registry, "A", folderA.path()));
    const QPointer<QProcess> server = registry.running("A")->process;
    QMetaObject::invokeMethod(QCoreApplication::instance(), "aboutToQuit");
    EXPECT_FALSE(registry.running("A"));
    EXPECT_TRUE(waitUntilGone(server));
}

// The application's registry goes with the application object, right after the quit asked its
// servers to end: each must have ended by then, without a word on the standard error.
TEST_F(PreviewServerTest, ARegistryGoingAfterTheQuitWaitsForItsServersToEnd) {
    auto ending = std::make_unique<PreviewServer>();
    ASSERT_TRUE(baseURL(*ending, "A", folderA.path()));
    const qint64 pid = ending->running("A")->process->processId();
    ASSERT_GT(pid, 0);
    static QStringList warnings;
    warnings.clear();
    const QtMessageHandler previous = qInstallMessageHandler(
        [](QtMsgType, const QMessageLogContext&, const QString& text) { warnings.append(text); });
    QMetaObject::invokeMethod(QCoreApplication::instance(), "aboutToQuit");
    ending.reset();
    qInstallMessageHandler(previous);
    EXPECT_TRUE(warnings.isEmpty()) << warnings.join('\n').toStdString();
    // Reaped: no such process any more, not even a zombie.
    EXPECT_EQ(::kill(pid_t(pid), 0), -1);
}

TEST_F(PreviewServerTest, NoAddressWithoutInterpreterOrFolder) {
    PreviewServer withoutPython({folderA.filePath("no-python"), "/nonexistent/python3"});
    EXPECT_FALSE(baseURL(withoutPython, "A", folderA.path()));
    EXPECT_FALSE(withoutPython.running("A"));

    EXPECT_FALSE(baseURL(registry, "A", folderA.filePath("missing-folder")));
    EXPECT_FALSE(registry.running("A"));
}

struct Answer {
    int status = 0;
    QByteArray head;
    QByteArray body;
};

// A GET sent by hand, with the Host header given (none when empty) and the other header lines
// given, each ended by CR LF.
Answer answerOf(quint16 port, const QByteArray& path, const QByteArray& host,
                const QByteArray& headerLines = {}) {
    QTcpSocket socket;
    socket.connectToHost(QHostAddress::LocalHost, port);
    if (!socket.waitForConnected(5000)) return {};
    // HTTP/1.0 for the case without a Host header, which 1.1 requires.
    const QByteArray hostLine = host.isEmpty() ? QByteArray() : "Host: " + host + "\r\n";
    socket.write("GET " + path + (host.isEmpty() ? " HTTP/1.0\r\n" : " HTTP/1.1\r\n") + hostLine +
                 headerLines + "Connection: close\r\n\r\n");
    QByteArray answer;
    while (socket.waitForReadyRead(10000) || socket.bytesAvailable() > 0) {
        answer += socket.readAll();
        if (socket.state() == QAbstractSocket::UnconnectedState) break;
    }
    answer += socket.readAll();
    const qsizetype end = answer.indexOf("\r\n\r\n");
    Answer read{0, answer.left(end), end < 0 ? QByteArray() : answer.mid(end + 4)};
    // "HTTP/1.0 200 OK"
    const QList<QByteArray> words = answer.left(answer.indexOf("\r\n")).split(' ');
    read.status = words.size() >= 2 ? words[1].toInt() : 0;
    return read;
}

enum class HostName {
    byName,
    byAddress,
    otherSite,
    otherPort,
    none
};

// How the request holds the server's secret.
enum class Secret {
    firstInThePath,
    // A cookie of the host reaches every port of it: it opens nothing.
    inACookie,
    // The address, named from the root, comes from a page of the site.
    namedByAPage,
    namedByAPageByAddress,
    // The same Referer from another port or another host.
    namedByAnotherPort,
    namedByAnotherSite,
    // A page of the site that does not hold the secret.
    namedByAPageWithoutIt,
    none
};

struct RequestCase {
    const char* name;
    const char* path;
    HostName host;
    int status;
    Secret secret = Secret::firstInThePath;
};

void PrintTo(const RequestCase& c, std::ostream* os) {
    *os << c.name;
}

class PreviewServerRequests : public PreviewServerTest,
                              public testing::WithParamInterface<RequestCase> {};

TEST_P(PreviewServerRequests, ServeOnlyTheSiteToWhoeverHoldsItsSecret) {
    const RequestCase& c = GetParam();
    // Links a page (or a command in the workspace) may leave in the folder.
    QDir().mkpath(folderA.filePath("sub"));
    writeText(folderA.filePath("sub/inner.html"), "inner");
    ASSERT_TRUE(QFile::link("/etc", folderA.filePath("etc")));
    ASSERT_TRUE(QFile::link(folderB.filePath("page.html"), folderA.filePath("other.html")));
    ASSERT_TRUE(QFile::link(folderA.filePath("sub/inner.html"), folderA.filePath("alias.html")));
    ASSERT_TRUE(QFile::link("sub", folderA.filePath("subalias")));
    // What the workspace keeps to itself.
    writeText(folderA.filePath(".env"), "CLE=secrete");
    QDir().mkpath(folderA.filePath(".git/objects"));
    writeText(folderA.filePath(".git/HEAD"), "ref: refs/heads/principal");
    writeText(folderA.filePath("sub/.hidden"), "cache");
    ASSERT_TRUE(QFile::link("../.env", folderA.filePath("sub/envlink")));
    ASSERT_TRUE(QFile::link(".git", folderA.filePath("gitlink")));

    const auto base = baseURL(registry, "A", folderA.path());
    ASSERT_TRUE(base);
    const quint16 port = quint16(base->port());
    const QByteArray secret = base->path().mid(1).chopped(1).toLatin1();
    QByteArray host;
    switch (c.host) {
    case HostName::byName:
        host = "localhost:" + QByteArray::number(port);
        break;
    case HostName::byAddress:
        host = "127.0.0.1:" + QByteArray::number(port);
        break;
    case HostName::otherSite:
        host = "attacker.example:" + QByteArray::number(port);
        break;
    case HostName::otherPort:
        host = "localhost:" + QByteArray::number(port + 1);
        break;
    case HostName::none:
        host = "";
        break;
    }
    const QByteArray ownPort = QByteArray::number(port);
    QByteArray path = c.path;
    QByteArray headers;
    switch (c.secret) {
    case Secret::firstInThePath:
        path = '/' + secret + path;
        break;
    case Secret::inACookie:
        headers = "Cookie: theme=sombre; korvu-apercu-" + ownPort + '=' + secret + "\r\n";
        break;
    case Secret::namedByAPage:
        headers = "Referer: http://localhost:" + ownPort + '/' + secret + "/sub/inner.html\r\n";
        break;
    case Secret::namedByAPageByAddress:
        headers = "Referer: http://127.0.0.1:" + ownPort + '/' + secret + "/page.html\r\n";
        break;
    case Secret::namedByAnotherPort:
        headers = "Referer: http://localhost:" + QByteArray::number(port + 1) + '/' + secret +
                  "/page.html\r\n";
        break;
    case Secret::namedByAnotherSite:
        headers = "Referer: http://attacker.example/" + secret + "/page.html\r\n";
        break;
    case Secret::namedByAPageWithoutIt:
        headers = "Referer: http://localhost:" + ownPort + "/page.html\r\n";
        break;
    case Secret::none:
        break;
    }
    const Answer answer = answerOf(port, path, host, headers);
    EXPECT_EQ(answer.status, c.status);
    EXPECT_FALSE(answer.body.contains("CLE=secrete"));
    EXPECT_FALSE(answer.body.contains("ref: refs/heads"));
    // No answer leaves the secret where another port of the host would get it back.
    EXPECT_FALSE(answer.head.contains("Set-Cookie")) << answer.head.toStdString();
    // An address a page of the site names from the root is sent back under the secret.
    if (c.status == 307)
        EXPECT_TRUE(answer.head.contains("\r\nLocation: /" + secret + c.path + "\r\n"))
            << answer.head.toStdString();
}

INSTANTIATE_TEST_SUITE_P(
    Cases, PreviewServerRequests,
    testing::Values(
        RequestCase{"PageByName", "/page.html", HostName::byName, 200},
        RequestCase{"PageByAddress", "/page.html", HostName::byAddress, 200},
        RequestCase{"Listing", "/sub/", HostName::byName, 200},
        RequestCase{"LinkInsideTheFolder", "/alias.html", HostName::byName, 200},
        RequestCase{"LinkedFolderInside", "/subalias/inner.html", HostName::byName, 200},
        RequestCase{"LinkToASystemFolder", "/etc/passwd", HostName::byName, 404},
        RequestCase{"ListingOfALinkedSystemFolder", "/etc/", HostName::byName, 404},
        RequestCase{"LinkToAnotherFolder", "/other.html", HostName::byName, 404},
        RequestCase{"ClimbingOut", "/../../../page.html", HostName::byName, 404},
        RequestCase{"EncodedClimbingOut", "/%2e%2e/%2E%2E/page.html", HostName::byName, 404},
        RequestCase{"OtherSiteName", "/page.html", HostName::otherSite, 403},
        RequestCase{"OtherPort", "/page.html", HostName::otherPort, 403},
        RequestCase{"NoHost", "/page.html", HostName::none, 403},
        RequestCase{"DotFile", "/.env", HostName::byName, 404},
        RequestCase{"EncodedDotFile", "/%2eenv", HostName::byName, 404},
        RequestCase{"GitHead", "/.git/HEAD", HostName::byName, 404},
        RequestCase{"GitObjects", "/.git/objects/", HostName::byName, 404},
        RequestCase{"DotFileInAFolder", "/sub/.hidden", HostName::byName, 404},
        RequestCase{"PageWithoutTheSecret", "/page.html", HostName::byName, 404, Secret::none},
        RequestCase{"RootWithoutTheSecret", "/", HostName::byName, 404, Secret::none},
        RequestCase{"DotFileWithoutTheSecret", "/.env", HostName::byName, 404, Secret::none},
        RequestCase{"PageByACookie", "/page.html", HostName::byName, 404, Secret::inACookie},
        RequestCase{"DotFileByACookie", "/.env", HostName::byName, 404, Secret::inACookie},
        RequestCase{"PageNamedByAPage", "/page.html", HostName::byName, 307, Secret::namedByAPage},
        RequestCase{"QueryNamedByAPage", "/page.html?v=2", HostName::byName, 307,
                    Secret::namedByAPage},
        RequestCase{"PageNamedByAPageByAddress", "/page.html", HostName::byAddress, 307,
                    Secret::namedByAPageByAddress},
        RequestCase{"PageNamedFromAnotherPort", "/page.html", HostName::byName, 404,
                    Secret::namedByAnotherPort},
        RequestCase{"PageNamedFromAnotherSite", "/page.html", HostName::byName, 404,
                    Secret::namedByAnotherSite},
        RequestCase{"PageNamedByAPageWithoutTheSecret", "/page.html", HostName::byName, 404,
                    Secret::namedByAPageWithoutIt},
        // What the link really leads to is judged, not the name asked for.
        RequestCase{"LinkToADotFile", "/sub/envlink", HostName::byName, 404},
        RequestCase{"LinkToADotFolder", "/gitlink/HEAD", HostName::byName, 404},
        RequestCase{"ListingOfALinkedDotFolder", "/gitlink/", HostName::byName, 404},
        RequestCase{"LinkedDotFolderWithoutItsSlash", "/gitlink", HostName::byName, 404}),
    [](const auto& info) { return std::string(info.param.name); });

// A folder's listing names none of the files the server keeps to itself.
TEST_F(PreviewServerTest, ListingsLeaveOutWhatStartsWithADot) {
    writeText(folderA.filePath(".env"), "CLE=secrete");
    QDir().mkpath(folderA.filePath(".git"));
    const auto base = baseURL(registry, "A", folderA.path());
    ASSERT_TRUE(base);
    const auto listing = fetch(*base);
    ASSERT_TRUE(listing);
    EXPECT_TRUE(listing->contains("page.html"));
    EXPECT_FALSE(listing->contains(".env"));
    EXPECT_FALSE(listing->contains(".git"));
}

TEST_F(PreviewServerTest, AServerThatEndsAtStartGivesNoAddress) {
    const QString ending = folderA.filePath("python-that-ends");
    writeText(ending, "#!/bin/sh\nexit 3\n");
    QFile(ending).setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    PreviewServer broken({ending});
    EXPECT_FALSE(baseURL(broken, "A", folderA.path()));
}

// Between choosing the port and serving on it, no other program may take it: an interpreter that
// first tries to bind the port itself, then runs the real one, finds it held.
TEST_F(PreviewServerTest, ThePortIsHeldBeforeTheInterpreterStarts) {
    const QString wrapper = folderA.filePath("python-wrapper");
    writeText(wrapper, R"(#!/usr/bin/python3
import os, socket, sys
probe = socket.socket()
try:
    probe.bind(("127.0.0.1", int(sys.argv[3])))
    found = "free"
except OSError:
    found = "held"
probe.close()
with open(os.path.join(os.path.dirname(__file__), "port-was"), "w") as out:
    out.write(found)
os.execv("/usr/bin/python3", ["/usr/bin/python3"] + sys.argv[1:])
)");
    QFile(wrapper).setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    PreviewServer wrapped({wrapper});

    const auto url = baseURL(wrapped, "A", folderB.path());
    ASSERT_TRUE(url);
    EXPECT_EQ(fetch(url->resolved(QUrl("page.html"))), QByteArray("beta"));
    QFile found(folderA.filePath("port-was"));
    ASSERT_TRUE(found.open(QIODevice::ReadOnly));
    EXPECT_EQ(found.readAll(), QByteArray("held"));
    wrapped.stopAll();
}

// A loaded machine can start the server later than a caller waits for it. A server still
// running then keeps its address, and what is asked meanwhile is served once it is up. (About
// 7 s: the server must come up after the caller's few seconds of waiting.)
TEST_F(PreviewServerTest, AServerSlowerThanTheWaitStillGetsItsAddress) {
    const QString slow = folderA.filePath("python-that-is-slow");
    writeText(slow, "#!/bin/sh\nsleep 7\nexec /usr/bin/python3 \"$@\"\n");
    QFile(slow).setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    PreviewServer slowRegistry({slow});

    // One caller starts the server, a second arrives while it starts: both get the address.
    auto first = slowRegistry.baseURL("A", folderB.path());
    const auto second = baseURL(slowRegistry, "A", folderB.path());
    ASSERT_TRUE(second);
    EXPECT_EQ(QCoro::waitFor(std::move(first)), second);
    EXPECT_EQ(fetch(second->resolved(QUrl("page.html"))), QByteArray("beta"));
    slowRegistry.stopAll();
}

// The desktop's programs show their arguments to every user of the machine: a preview address
// reaches them as a file of ours that leads to it, never as itself.
TEST_F(PreviewServerTest, TheDesktopGetsAPrivateFileThatLeadsToAPreviewAddress) {
    const auto base = baseURL(registry, "A", folderA.path());
    ASSERT_TRUE(base);
    const QString secret = base->path().mid(1).chopped(1);
    const QUrl page = base->resolved(QUrl("page.html?v=1&w=2"));

    const std::optional<QUrl> handed = registry.desktopAddress(page);
    ASSERT_TRUE(handed);
    ASSERT_TRUE(handed->isLocalFile()) << handed->toString().toStdString();
    EXPECT_FALSE(handed->toString().contains(secret));
    const QFileInfo carrier(handed->toLocalFile());
    EXPECT_EQ(carrier.permissions() & ~(QFile::ReadUser | QFile::WriteUser),
              QFile::ReadOwner | QFile::WriteOwner);
    EXPECT_EQ(QFileInfo(carrier.path()).permissions() &
                  (QFile::ReadGroup | QFile::ExeGroup | QFile::ReadOther | QFile::ExeOther),
              QFileDevice::Permissions());
    QFile file(carrier.filePath());
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    const QByteArray text = file.readAll();
    const QByteArray escaped = page.toString(QUrl::FullyEncoded).toHtmlEscaped().toUtf8();
    EXPECT_TRUE(text.contains("http-equiv=\"refresh\" content=\"0;url=" + escaped + '"'))
        << text.toStdString();
    // Each address gets its own file.
    const std::optional<QUrl> again = registry.desktopAddress(page);
    ASSERT_TRUE(again);
    EXPECT_NE(*again, *handed);

    // Addresses that hold no secret of ours go as they are.
    for (const QUrl& other :
         {QUrl("https://exemple.org/page.html"),
          QUrl(QStringLiteral("http://localhost:%1/page.html").arg(base->port())),
          QUrl::fromLocalFile(folderA.filePath("page.html"))})
        EXPECT_EQ(registry.desktopAddress(other), other) << other.toString().toStdString();

    // The files go with the servers they lead to.
    registry.stopAll();
    EXPECT_FALSE(QFileInfo::exists(handed->toLocalFile()));
    EXPECT_FALSE(QFileInfo::exists(again->toLocalFile()));
}

TEST(PreviewServerHelpers, PythonPathTakesTheFirstExecutableCandidate) {
    QTemporaryDir dir;
    writeText(dir.filePath("plain"), "not executable");
    EXPECT_EQ(PreviewServer::pythonPath({dir.filePath("plain"), "/usr/bin/python3"}),
              QString("/usr/bin/python3"));
    EXPECT_FALSE(PreviewServer::pythonPath({dir.filePath("plain"), dir.path()}));
}

} // namespace

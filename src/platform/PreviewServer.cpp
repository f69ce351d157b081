#include "platform/PreviewServer.h"

#include "core/AppPaths.h"
#include "core/PrivateFiles.h"
#include "core/SignalOnce.h"

#include <QCoreApplication>
#include <QCoroTimer>
#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QHostAddress>
#include <QRandomGenerator>
#include <QTcpSocket>
#include <algorithm>
#include <arpa/inet.h>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <fcntl.h>
#include <netinet/in.h>
#include <sys/prctl.h>
#include <sys/socket.h>
#include <unistd.h>

using namespace std::chrono_literals;

namespace {

// How long a caller waits for a fresh server's first answer, and how often we knock meanwhile.
// A server still running after that keeps its address: the port listens from before the server
// starts, so a request made then waits in the kernel's queue until the server serves it.
constexpr auto startupBound = 5s;
constexpr auto knockInterval = 20ms;
// How long a stopped server may take to end on its own when the registry goes.
constexpr auto endingBound = 2000ms;

// The static server: python3's own file server, held to the served folder. A link in the
// folder must not lead the server out of it, and a page of another site that reaches the
// port under its own name (DNS rebinding) is refused. Only the site itself is served: nothing
// whose real location, links followed, has a name starting with a dot (".git", ".env"), and
// only to whoever holds the run's secret, the first part of every address the application
// hands out. The secret travels in addresses alone, never in a cookie: a cookie of "localhost"
// goes to every port of the machine, other users' servers included. An address a page names
// from the root ("/app.js") is sent back under the secret when the page that names it is one
// of the site's own (its Referer, which browsers give in full only within one origin).
// Arguments: the port, the folder, the descriptor of the socket already listening on that
// port; the secret comes on the standard input, out of sight of other users' process lists.
const QString serverScript = QStringLiteral(R"PY(
import http.server, io, os, socket, sys, urllib.parse

port = int(sys.argv[1])
root = os.path.realpath(sys.argv[2])
listener = int(sys.argv[3])
secret = sys.stdin.readline().strip()
prefix = "/" + secret
hosts = {"localhost:%d" % port, "127.0.0.1:%d" % port}


def holds_secret(path):
    return path == prefix or path.startswith(prefix + "/")


def servable(path):
    # Judged on where the request really leads: inside the site, and no part of it hidden.
    if path != root and not path.startswith(root + os.sep):
        return False
    inner = os.path.relpath(path, root)
    return inner == "." or not any(part.startswith(".") for part in inner.split(os.sep))


def hidden(path):
    return any(part.startswith(".") for part in urllib.parse.unquote(path).split("/"))


class Handler(http.server.SimpleHTTPRequestHandler):
    def __init__(self, *args, **kwargs):
        super().__init__(*args, directory=root, **kwargs)

    def site_path(self):
        # The request's path within the site, or None when it does not hold the secret.
        path = urllib.parse.urlsplit(self.path).path
        if holds_secret(path):
            return path[len(prefix):] or "/"
        return None

    def named_by_the_site(self):
        # Whether a page of this site, one that holds the secret, named the address.
        referer = urllib.parse.urlsplit(self.headers.get("Referer", ""))
        return (referer.scheme == "http" and referer.netloc.lower() in hosts
                and holds_secret(referer.path))

    def translate_path(self, path):
        query = path.partition("?")[2]
        site = self.site_path()
        return super().translate_path((site or "/") + ("?" + query if query else ""))

    def end_headers(self):
        # Other origins get no address of the site from its pages, whatever the browser's own
        # default.
        self.send_header("Referrer-Policy", "same-origin")
        super().end_headers()

    def list_directory(self, path):
        listdir = os.listdir
        os.listdir = lambda folder: [n for n in listdir(folder) if not n.startswith(".")]
        try:
            return super().list_directory(path)
        finally:
            os.listdir = listdir

    def send_head(self):
        if self.headers.get("Host", "").lower() not in hosts:
            self.send_error(403)
            return None
        site = self.site_path()
        if site is None and self.named_by_the_site():
            address = urllib.parse.urlsplit(self.path)
            self.send_response(307)
            self.send_header("Location", prefix + address.path +
                             ("?" + address.query if address.query else ""))
            self.send_header("Content-Length", "0")
            self.end_headers()
            return None
        if site is None or hidden(site):
            self.send_error(404)
            return None
        # The answer is held back until what was opened is known to be the site's own: checked
        # on the open file itself, so a link changed meanwhile cannot slip through.
        wire, self.wfile = self.wfile, io.BytesIO()
        try:
            body = super().send_head()
        finally:
            held, self.wfile = self.wfile, wire
        try:
            opened = os.readlink("/proc/self/fd/%d" % body.fileno())
        except (AttributeError, OSError, ValueError, io.UnsupportedOperation):
            opened = os.path.realpath(self.translate_path(self.path))
        if not servable(opened):
            if body is not None:
                body.close()
            self.send_error(404)
            return None
        self.wfile.write(held.getvalue())
        return body

    def log_message(self, *args):
        pass


server = http.server.ThreadingHTTPServer(("127.0.0.1", port), Handler, bind_and_activate=False)
server.socket.close()
server.socket = socket.socket(fileno=listener)
server.server_name, server.server_port = "127.0.0.1", port
server.serve_forever()
)PY");

QUrl addressFor(const PreviewServer::Running& server) {
    return QUrl(QStringLiteral("http://localhost:%1/%2/").arg(server.port).arg(server.secret));
}

// Unguessable by another local user, and made only of characters a path takes.
QString newSecret() {
    QByteArray bytes(24, Qt::Uninitialized);
    QRandomGenerator::system()->fillRange(reinterpret_cast<quint32*>(bytes.data()),
                                          bytes.size() / sizeof(quint32));
    return QString::fromLatin1(
        bytes.toBase64(QByteArray::Base64UrlEncoding | QByteArray::OmitTrailingEquals));
}

QString folderKey(const QString& root) {
    return QDir::cleanPath(QFileInfo(root).absoluteFilePath());
}

bool isAlive(const QPointer<QProcess>& process) {
    return process && process->state() != QProcess::NotRunning;
}

// A socket listening on a loopback port the kernel picked. It is made here and handed to the
// server, so no other program can take the port between its choice and the server's start.
class Listener {
public:
    Listener() {
        fd_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        if (fd_ < 0) return;
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t length = sizeof address;
        auto* generic = reinterpret_cast<sockaddr*>(&address);
        if (::bind(fd_, generic, length) == 0 && ::listen(fd_, SOMAXCONN) == 0 &&
            ::getsockname(fd_, generic, &length) == 0)
            port_ = ntohs(address.sin_port);
    }
    Listener(const Listener&) = delete;
    Listener& operator=(const Listener&) = delete;
    // The server holds its own copy once started; the port closes with the server.
    ~Listener() {
        if (fd_ >= 0) ::close(fd_);
    }

    [[nodiscard]] int fd() const { return fd_; }
    // 0 when no socket could be made.
    [[nodiscard]] quint16 port() const { return port_; }

private:
    int fd_ = -1;
    quint16 port_ = 0;
};

} // namespace

PreviewServer::PreviewServer(QStringList interpreterCandidates, QObject* parent)
    : QObject(parent)
    , interpreters_(std::move(interpreterCandidates)) {
    if (auto* app = QCoreApplication::instance())
        connect(app, &QCoreApplication::aboutToQuit, this, &PreviewServer::stopAll);
}

PreviewServer::~PreviewServer() {
    stopAll();
    // A server asked to end moments ago (at quit, say) may still run: destroying its process
    // object would kill it unasked and complain on the standard error.
    for (QProcess* process : findChildren<QProcess*>(Qt::FindDirectChildrenOnly)) {
        if (process->state() == QProcess::NotRunning) continue;
        if (!process->waitForFinished(int(endingBound.count()))) {
            process->kill();
            process->waitForFinished();
        }
    }
}

PreviewServer& PreviewServer::shared() {
    // Parented to the application so the processes are reaped before the application goes.
    static auto* instance = new PreviewServer(defaultInterpreters(), QCoreApplication::instance());
    return *instance;
}

QStringList PreviewServer::defaultInterpreters() {
    return {QStringLiteral("/usr/bin/python3"), QStringLiteral("/opt/homebrew/bin/python3"),
            QStringLiteral("/usr/local/bin/python3")};
}

std::optional<QString> PreviewServer::pythonPath(const QStringList& candidates) {
    for (const QString& path : candidates) {
        const QFileInfo info(path);
        if (info.isFile() && info.isExecutable()) return path;
    }
    return std::nullopt;
}

std::optional<PreviewServer::Running> PreviewServer::running(const QString& projectId) const {
    const auto found = servers_.constFind(projectId);
    if (found == servers_.cend()) return std::nullopt;
    return *found;
}

QCoro::Task<std::optional<QUrl>> PreviewServer::baseURL(QString projectId, QString root) {
    const QString folder = folderKey(root);

    if (const auto found = servers_.constFind(projectId); found != servers_.cend()) {
        const Running entry = *found;
        if (isAlive(entry.process) && entry.root == folder) {
            // A caller may arrive while the server is still starting.
            co_await untilAnswering(entry.process, entry.port);
            if (isAlive(entry.process)) co_return addressFor(entry);
            // Dead meanwhile (its exit may not have been noticed before this request): replaced
            // below.
        }
        // Dead, or serving another folder: replace it, unless a request meanwhile already has.
        if (servers_.value(projectId).process == entry.process) servers_.remove(projectId);
        terminate(entry.process);
    }

    const auto python = pythonPath(interpreters_);
    if (!python) co_return std::nullopt;
    std::optional<Listener> listener(std::in_place);
    const quint16 port = listener->port();
    if (port == 0) co_return std::nullopt;

    QPointer<QProcess> process = new QProcess(this);
    process->setProgram(*python);
    process->setArguments({QStringLiteral("-c"), serverScript, QString::number(port), folder,
                           QString::number(listener->fd())});
    process->setWorkingDirectory(folder);
    process->setStandardOutputFile(QProcess::nullDevice());
    process->setStandardErrorFile(QProcess::nullDevice());
    // The server must not outlive the application, even when the application is killed.
    process->setChildProcessModifier([fd = listener->fd()] {
        ::prctl(PR_SET_PDEATHSIG, SIGTERM);
        ::fcntl(fd, F_SETFD, 0);
    });
    const Running entry{process, port, folder, newSecret()};
    process->start();
    process->write(entry.secret.toLatin1() + '\n');
    process->closeWriteChannel();
    // The child holds the socket from here on.
    listener.reset();
    // Recorded at once, so that a request arriving meanwhile waits for this server instead
    // of starting a second one; dropped again if the launch fails.
    servers_.insert(projectId, entry);
    // The launch reports its outcome asynchronously: Starting turns into Running or NotRunning.
    while (process && process->state() == QProcess::Starting) {
        if (co_await SignalOnce(process.get(), &QProcess::stateChanged, {.limit = startupBound}) ==
            SignalOnce::End::timedOut)
            break;
    }
    if (!process || process->state() != QProcess::Running) {
        if (servers_.value(projectId).process == process) servers_.remove(projectId);
        terminate(process);
        co_return std::nullopt;
    }
    co_await untilAnswering(process, port);
    if (isAlive(process)) co_return addressFor(entry);
    co_return std::nullopt;
}

QCoro::Task<> PreviewServer::untilAnswering(QPointer<QProcess> process, quint16 port) {
    const QDeadlineTimer deadline(
        std::chrono::duration_cast<std::chrono::milliseconds>(startupBound));
    while (isAlive(process) && !deadline.hasExpired()) {
        QTcpSocket socket;
        socket.connectToHost(QHostAddress::LocalHost, port);
        while (socket.state() != QAbstractSocket::ConnectedState &&
               socket.state() != QAbstractSocket::UnconnectedState && !deadline.hasExpired()) {
            co_await SignalOnce(&socket, &QAbstractSocket::stateChanged,
                                {.limit = std::chrono::milliseconds(deadline.remainingTime())});
        }
        if (socket.state() == QAbstractSocket::ConnectedState) {
            // The socket listens from before the server runs, so a connection only shows the
            // kernel's queue: an answer, whatever it says, shows the server itself is up.
            socket.write("HEAD / HTTP/1.0\r\n\r\n");
            while (socket.bytesAvailable() == 0 &&
                   socket.state() == QAbstractSocket::ConnectedState && isAlive(process) &&
                   !deadline.hasExpired())
                co_await SignalOnce(&socket, &QIODevice::readyRead, {.limit = knockInterval});
            const bool answered = socket.bytesAvailable() > 0;
            socket.abort();
            if (answered) co_return;
        }
        socket.abort();
        co_await QCoro::sleepFor(knockInterval);
    }
}

std::optional<QUrl> PreviewServer::desktopAddress(const QUrl& address) {
    const QString spelt = address.toString(QUrl::FullyEncoded);
    const bool ours = std::any_of(servers_.cbegin(), servers_.cend(), [&](const Running& entry) {
        return !entry.secret.isEmpty() && spelt.contains(entry.secret);
    });
    if (!ours) return address;
    // In the data folder, which only its owner can enter, and not under a hidden folder:
    // confined browsers read a person's files only where they are visible.
    const QString folder = QDir(AppPaths::dataDir()).filePath(QStringLiteral("apercus"));
    if (!PrivateFiles::makeFolder(folder)) return std::nullopt;
    const QString path = QDir(folder).filePath(newSecret() + QStringLiteral(".html"));
    const int fd = ::open(QFile::encodeName(path).constData(),
                          O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd < 0) return std::nullopt;
    const QByteArray target = spelt.toHtmlEscaped().toUtf8();
    const QByteArray page = "<!doctype html>\n<html><head><meta charset=\"utf-8\">"
                            "<meta http-equiv=\"refresh\" content=\"0;url=" +
                            target + "\"><title>Apercu</title></head><body><p><a href=\"" + target +
                            "\">Ouvrir l'apercu</a></p></body></html>\n";
    qsizetype written = 0;
    while (written < page.size()) {
        const ssize_t step = ::write(fd, page.constData() + written, size_t(page.size() - written));
        if (step < 0 && errno == EINTR) continue;
        if (step <= 0) break;
        written += step;
    }
    ::close(fd);
    if (written != page.size()) {
        QFile::remove(path);
        return std::nullopt;
    }
    carriers_.append(path);
    return QUrl::fromLocalFile(path);
}

void PreviewServer::stopAll() {
    const auto entries = std::exchange(servers_, {});
    for (const Running& entry : entries)
        terminate(entry.process);
    for (const QString& carrier : std::exchange(carriers_, {}))
        QFile::remove(carrier);
}

void PreviewServer::stop(const QString& projectId) {
    const std::optional<Running> entry =
        servers_.contains(projectId) ? std::optional(servers_.take(projectId)) : std::nullopt;
    if (entry) terminate(entry->process);
}

void PreviewServer::terminate(QProcess* process) {
    if (!process) return;
    if (process->state() == QProcess::NotRunning) {
        process->deleteLater();
        return;
    }
    connect(process, &QProcess::finished, process, &QObject::deleteLater);
    process->terminate();
}

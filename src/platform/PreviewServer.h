#pragma once

#include <QCoroTask>
#include <QHash>
#include <QObject>
#include <QPointer>
#include <QProcess>
#include <QStringList>
#include <QUrl>
#include <optional>

/// The process-wide registry of local static web servers, one per project: python3's
/// http.server serving the project's folder on a free port of 127.0.0.1, only files whose
/// real location lies inside the folder and whose names start with no dot, only to requests
/// addressed to that port by name that hold the server's secret. Servers
/// are started on demand by baseURL(), replaced when they die or when the folder to serve changes,
/// and all stopped by stopAll(), which also runs when the application quits. The registry owns the
/// server processes; it lives on the main thread.
class PreviewServer : public QObject {
    Q_OBJECT

public:
    struct Running {
        QPointer<QProcess> process;
        quint16 port = 0;
        QString root;
        // The first part of every address of the server: only requests that hold it are served.
        QString secret;
    };

    // A registry that looks for the interpreter at the given paths, in order.
    explicit PreviewServer(QStringList interpreterCandidates = defaultInterpreters(),
                           QObject* parent = nullptr);
    ~PreviewServer() override;

    // The shared registry, created on first use as a child of the application object.
    static PreviewServer& shared();

    // "http://localhost:<port>/<secret>/" of the project's server serving `root`, started when none
    // runs for that folder; resolves once the server answers on its port, or a few seconds at
    // most while it still runs. Nothing when no interpreter or port is available or the server
    // ended.
    QCoro::Task<std::optional<QUrl>> baseURL(QString projectId, QString root);

    // What to hand the desktop (a browser, xdg-open) for `address`: when it holds the secret of
    // one of the servers, the address of a file of ours, readable by the person alone, whose
    // page leads on to it, so that no program's command line shows the secret to other users;
    // any other address unchanged. Nothing when that file cannot be written.
    std::optional<QUrl> desktopAddress(const QUrl& address);

    // Asks every recorded server to terminate and forgets them all, with the files that led to
    // them.
    void stopAll();
    // The same for the project's server alone, when one is recorded.
    void stop(const QString& projectId);

    [[nodiscard]] std::optional<Running> running(const QString& projectId) const;

    static QStringList defaultInterpreters();
    static std::optional<QString> pythonPath(const QStringList& candidates = defaultInterpreters());

private:
    // Resolves once the server answers on its port, has ended, or a few seconds have passed.
    QCoro::Task<> untilAnswering(QPointer<QProcess> process, quint16 port);
    static void terminate(QProcess* process);

    QStringList interpreters_;
    QHash<QString, Running> servers_;
    // The files desktopAddress() wrote, removed with the servers they lead to.
    QStringList carriers_;
};

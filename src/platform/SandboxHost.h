#pragma once

#include "platform/ProcessRunner.h"

#include <QByteArray>
#include <QHash>
#include <QObject>
#include <QStringList>
#include <QTimer>
#include <list>
#include <memory>
#include <vector>

class GroupProcess;
class QSocketNotifier;

/// One sandbox started once that runs many commands: bubblewrap, with the arguments it was made
/// for, runs the host program (korvu-sandbox-host), which starts each command it is sent over
/// a socket that only this object and the host hold. Each command is the leader of a session
/// and group of its own; the host reports its end, and kills its group when asked and when it
/// ends. On the main thread only: the sandbox dies with the thread that started it.
class SandboxHost : public QObject {
    Q_OBJECT

public:
    // Starts bubblewrap with `bwrapArguments` (up to and including "--") and the host.
    explicit SandboxHost(const QStringList& bwrapArguments, QObject* parent = nullptr);
    // Closes the socket (the host then kills what it runs and exits) and ends the sandbox.
    ~SandboxHost() override;

    // Whether the host has said it is ready; false once it died or did not answer in time.
    QCoro::Task<bool> ready();
    bool alive() const { return m_alive; }
    // bubblewrap's process, as seen from here.
    qint64 processId() const;

    // Runs the request's program with its arguments, working folder and environment in the
    // sandbox, as ProcessRunner::run does outside. A host that dies during the command gives a
    // failure, never a success.
    QCoro::Task<ProcessOutcome> run(ProcessRequest request);

    // Where the host program is: beside the program's libraries.
    static QString programPath();

signals:
    // The host answered, a command ended or the host died.
    void changed();

private:
    struct Outgoing {
        QByteArray bytes;
        std::vector<int> fds; // owned; sent with the first bytes, then closed
        qsizetype sent = 0;
    };
    struct Ending {
        quint8 how = 0;
        qint32 value = 0;
    };

    void send(QByteArray body, std::vector<int> fds);
    void flush();
    void readAvailable();
    void die();

    std::unique_ptr<GroupProcess> m_process;
    int m_socket = -1;
    QSocketNotifier* m_readable = nullptr;
    QSocketNotifier* m_writable = nullptr;
    QByteArray m_incoming;
    std::list<Outgoing> m_outgoing;
    QHash<quint32, Ending> m_endings;
    quint32 m_lastId = 0;
    bool m_ready = false;
    bool m_alive = true;
    QTimer m_readyLimit;
};

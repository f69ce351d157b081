#pragma once

#include <QByteArray>
#include <QLocalSocket>
#include <QObject>
#include <QProcess>
#include <QStringList>
#include <memory>

/// A helper program of the project's own that serves this one over a socket pair: the program
/// gets its end as an inherited descriptor, whose number follows its other arguments, so that
/// nothing but this process can speak to it. It dies with this process (and with the socket),
/// and ends with this object. Messages are length-prefixed byte strings. Main thread only.
class WorkerProcess : public QObject {
    Q_OBJECT

public:
    WorkerProcess(const QString& program, const QStringList& arguments, QObject* parent = nullptr);
    // Closes the socket, which tells the program to end, and waits a moment for it to do so
    // before killing it.
    ~WorkerProcess() override;

    // Whether the program runs and its socket is open.
    [[nodiscard]] bool alive() const { return m_alive; }
    [[nodiscard]] qint64 processId() const;
    // Sends one message; nothing once the program is gone.
    void send(const QByteArray& message);

    // The other end's half of a message stream: every complete message in `buffer`, removed
    // from it. Shared with the program's side.
    static QList<QByteArray> takeMessages(QByteArray& buffer);
    // A message as it goes on the socket.
    static QByteArray frame(const QByteArray& message);

signals:
    void received(const QByteArray& message);
    // The program exited, was killed or closed its socket; emitted once.
    void died();

private:
    void readAvailable();
    void die();

    std::unique_ptr<QProcess> m_process;
    QLocalSocket* m_socket = nullptr;
    QByteArray m_buffer;
    bool m_alive = false;
};

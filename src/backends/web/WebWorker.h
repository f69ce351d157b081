#pragma once

#include <QCoroTask>
#include <QHash>
#include <QObject>
#include <QPointer>
#include <QVariantMap>
#include <chrono>
#include <optional>

class WorkerProcess;

/// The web worker as this process sees it: korvu-web-worker, which hosts the web engine for a
/// process that has no graphical application object, started on first use and kept for the
/// rest of the run. It ends with the program (the holder of thread owners ends it), and a new
/// one starts for the next request once it died. Main thread only.
class WebWorker : public QObject {
    Q_OBJECT

public:
    // The worker that runs, started now if there is none; null when it cannot start.
    static WebWorker* running();
    // Where the worker program is: beside the program's libraries.
    static QString programPath();

    // Whether the worker still runs.
    [[nodiscard]] bool alive() const;
    [[nodiscard]] qint64 processId() const;
    // A number no other request or page of this run has.
    quint64 nextId() { return m_nextId++; }
    void send(const QVariantMap& message);
    // Sends the message under a new "id" and waits for the answer that repeats it: nothing
    // when the worker dies first or `limit` passes.
    QCoro::Task<std::optional<QVariantMap>> request(QVariantMap message,
                                                    std::chrono::milliseconds limit);

signals:
    void received(const QVariantMap& message);
    // An answer to request(); an empty one for every request still waiting when the worker
    // dies.
    void answered(quint64 id, const QVariantMap& answer);
    void died();

private:
    explicit WebWorker(QObject* parent);
    void take(const QByteArray& bytes);
    void fail();

    WorkerProcess* m_process = nullptr;
    // The requests waiting, each with its answer once it came: several can come in one turn
    // (all of them when the worker dies), each kept until its request takes it.
    QHash<quint64, std::optional<QVariantMap>> m_waiting;
    quint64 m_nextId = 1;
};

#pragma once

#include "core/FileLock.h"

#include <QObject>
#include <QString>
#include <memory>

class QLocalServer;

/// One window application per data folder. The first start holds a lock in the data folder and
/// listens on a local socket kept there too: the same folder, however its path is spelled and
/// from whatever session of the user, leads a later start to it, which finds the lock held
/// and asks that socket to bring the running window forward. The data folder is the person's
/// alone and out of the sandbox's sight, so no one else can hold the lock or answer in the
/// window's place. The lock belongs to the process, so a start after a crash or a kill -9
/// finds it free; the socket file it left is replaced. Made by the window application on the
/// main thread; the headless modes never make one.
class SingleWindow : public QObject {
    Q_OBJECT

public:
    enum class Start {
        first,      // this process holds the data folder: it opens the window
        forwarded,  // another window holds it and was asked to come forward
        failed,     // another holds it but did not answer
        unavailable // the lock cannot be made at all: the data folder cannot be written
    };

    explicit SingleWindow(QString dataFolder, QObject* parent = nullptr);
    ~SingleWindow() override;

    /// Takes the data folder, or hands the start over to the window that holds it.
    [[nodiscard]] Start start();
    /// Why the lock could not be made, after start() said unavailable (in French, for the
    /// person).
    [[nodiscard]] QString unavailableCause() const { return m_cause; }

signals:
    /// A later start asked for the window.
    void raiseRequested();

private:
    void listen();

    QString m_dataFolder;
    QString m_cause;
    FileLock m_lock;
    // The data folder's handle, through which the socket is named.
    int m_folder = -1;
    std::unique_ptr<QLocalServer> m_server;
};

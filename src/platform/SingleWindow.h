#pragma once

#include "core/FileLock.h"

#include <QObject>
#include <QString>
#include <memory>

class QLocalServer;

/// One window application per data folder. The first start holds a lock in the data folder and
/// listens on a local socket kept in a private folder of the user, named after the data folder;
/// a later start finds the lock held and asks that socket to bring the running window forward.
/// The lock belongs to the process, so a start after a crash or a kill -9 finds it free; the
/// socket file it left is replaced. Made by the window application on the main thread; the
/// headless modes never make one.
class SingleWindow : public QObject {
    Q_OBJECT

public:
    enum class Start {
        first,     // this process holds the data folder: it opens the window
        forwarded, // another window holds it and was asked to come forward
        failed     // another holds it but did not answer
    };

    explicit SingleWindow(QString dataFolder, QObject* parent = nullptr);
    ~SingleWindow() override;

    /// Takes the data folder, or hands the start over to the window that holds it.
    [[nodiscard]] Start start();
    /// The socket's path for a data folder: under XDG_RUNTIME_DIR, else a folder of ours, 0700,
    /// in the temporary folder.
    static QString socketPath(const QString& dataFolder);

signals:
    /// A later start asked for the window.
    void raiseRequested();

private:
    void listen();

    QString m_dataFolder;
    FileLock m_lock;
    std::unique_ptr<QLocalServer> m_server;
};

#pragma once

#include "store/BackgroundProcess.h"

#include <QCoroTask>
#include <QHash>
#include <QObject>
#include <QString>
#include <memory>
#include <optional>

class WorkspaceFiles;

/// At most one background command per project (typically a dev server): started in the
/// workspace under the sandbox, watched for the address it announces, stopped on request or
/// when the application quits. Owned by ProjectManager.
class BackgroundProcesses : public QObject {
    Q_OBJECT

public:
    explicit BackgroundProcesses(const WorkspaceFiles& files, QObject* parent = nullptr);

    struct BackgroundStart {
        QString log;
        bool running = false;
        std::optional<QString> url;
    };
    // Replaces the project's background command and waits up to about 4 s for it to
    // announce a web address.
    QCoro::Task<BackgroundStart> startBackground(QString projectId, QString command);
    // The project's background command while it runs; a finished one is forgotten here.
    std::shared_ptr<BackgroundProcess> backgroundProcess(const QString& projectId);
    void stopBackground(const QString& projectId);
    // Stops every background command and waits for them (application shutdown).
    void stopAllBackground();

private:
    const WorkspaceFiles& m_files;
    QHash<QString, std::shared_ptr<BackgroundProcess>> m_background;
};

#pragma once

#include "store/FileNode.h"

#include <QCoroTask>
#include <QDateTime>
#include <QObject>
#include <QUrl>
#include <QVariantList>
#include <QtQml/qqmlregistration.h>
#include <optional>

class ProjectManager;

/// What the project overview pane shows for the selected project: the page the agent is
/// building, live on the project's preview server, with its zoom; or, when there is no page,
/// the seven newest files of the workspace. The pane sets the project, the engine's last page
/// and its workspace revision; everything else is read from the project store. Main thread.
class ProjectOverview : public QObject {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(QString projectId READ projectId WRITE setProjectId NOTIFY projectIdChanged)
    Q_PROPERTY(QString lastVisualPath READ lastVisualPath WRITE setLastVisualPath NOTIFY
                   lastVisualPathChanged)
    Q_PROPERTY(int revision READ revision WRITE setRevision NOTIFY revisionChanged)
    // Both set, or both empty: the live preview shows only with an address.
    Q_PROPERTY(QString pagePath READ pagePath NOTIFY pageChanged)
    Q_PROPERTY(QUrl pageURL READ pageURL NOTIFY pageChanged)
    // Each entry: {path, name, symbol, date (relative, in words)}.
    Q_PROPERTY(QVariantList recentFiles READ recentFilesForViews NOTIFY recentFilesChanged)
    Q_PROPERTY(double zoom READ zoom WRITE setZoom NOTIFY zoomChanged)
    Q_PROPERTY(QString zoomText READ zoomText NOTIFY zoomChanged)

public:
    explicit ProjectOverview(QObject* parent = nullptr);
    ProjectOverview(ProjectManager& pm, QObject* parent = nullptr);

    struct RecentFile {
        FileNode node;
        QDateTime date;
    };

    // The page to show: the engine's last page while it exists, else "index.html" at the
    // root, else the first ".html" file of the tree searched depth first; nothing otherwise.
    static std::optional<QString> previewPagePath(const QString& workspace,
                                                  const QList<FileNode>& tree,
                                                  const QString& lastVisualPath);
    // At most seven files, newest first; equal dates keep the tree's order.
    static QList<RecentFile> recentFiles(const QString& workspace, const QList<FileNode>& tree);
    // The symbol of a file by its extension, compared in lower case.
    static QString iconFor(const QString& name);
    // Tenths between 0.4 and 2.0.
    static double zoomedOut(double zoom);
    static double zoomedIn(double zoom);
    // "100 %".
    static QString zoomLabel(double zoom);
    // How long ago, in French words ("il y a 5 minutes", "hier").
    static QString relativeDate(const QDateTime& date, const QDateTime& now);

    [[nodiscard]] QString projectId() const { return m_projectId; }
    void setProjectId(const QString& id);
    [[nodiscard]] QString lastVisualPath() const { return m_lastVisualPath; }
    void setLastVisualPath(const QString& path);
    [[nodiscard]] int revision() const { return m_revision; }
    void setRevision(int revision);
    [[nodiscard]] QString pagePath() const { return m_pageURL.isEmpty() ? QString() : m_pagePath; }
    [[nodiscard]] QUrl pageURL() const { return m_pageURL; }
    [[nodiscard]] const QList<RecentFile>& recentFileList() const { return m_recentFiles; }
    [[nodiscard]] QVariantList recentFilesForViews() const;
    [[nodiscard]] double zoom() const { return m_zoom; }
    void setZoom(double zoom);
    [[nodiscard]] QString zoomText() const { return zoomLabel(m_zoom); }

    Q_INVOKABLE void zoomIn() { setZoom(zoomedIn(m_zoom)); }
    Q_INVOKABLE void zoomOut() { setZoom(zoomedOut(m_zoom)); }
    Q_INVOKABLE void resetZoom() { setZoom(1.0); }
    // Reads the workspace again: the page to show and the newest files.
    Q_INVOKABLE void refresh();

signals:
    void projectIdChanged();
    void lastVisualPathChanged();
    void revisionChanged();
    void pageChanged();
    void recentFilesChanged();
    void zoomChanged();
    // Set once the page's address is known (or known to be missing): tests wait for it.
    void refreshed();

private:
    // Reads the workspace on worker threads: a large one takes the main thread a second.
    QCoro::Task<> readWorkspace(QString projectId, QString lastVisualPath, int generation);
    QCoro::Task<> lookUpAddress(QString projectId, QString path, int generation);
    void setPage(const QString& path, const QUrl& url);

    ProjectManager& m_pm;
    QString m_projectId;
    QString m_lastVisualPath;
    int m_revision = 0;
    QString m_pagePath;
    QUrl m_pageURL;
    QList<RecentFile> m_recentFiles;
    double m_zoom = 1.0;
    int m_generation = 0;
};

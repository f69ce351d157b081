#pragma once

// A project of the shared store with its workspace folder, and the agent's tools run against
// it through the one front door, each call awaited to its end.

#include "agent/ToolFrame.h"
#include "store/ProjectManager.h"
#include "support/QtPrinters.h"
#include "support/TestFiles.h"

#include <QDir>
#include <QProcess>
#include <gtest/gtest.h>
#include <qcoro/qcorotask.h>

class WorkspaceToolFixture : public testing::Test {
protected:
    void SetUp() override {
        project = pm.createProject(QStringLiteral("Essai"), QString())->id;
        workspace = pm.workspaceURL(project);
        QDir().mkpath(workspace);
    }

    ToolResult run(const ToolCall& call) {
        ToolContext context;
        context.pm = &pm;
        context.projectId = project;
        return QCoro::waitFor(executeTool(call, context));
    }

    QString file(const QString& path) const { return workspace + QLatin1Char('/') + path; }
    void put(const QString& path, const QByteArray& content) const {
        writeFile(file(path), content);
    }

    // Runs a program to its end in the workspace; whether it exited with 0.
    bool runIn(const QString& program, const QStringList& arguments) const {
        QProcess process;
        process.setWorkingDirectory(workspace);
        process.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        process.start(program, arguments);
        return process.waitForFinished(120000) && process.exitStatus() == QProcess::NormalExit &&
               process.exitCode() == 0;
    }

    ProjectManager& pm = ProjectManager::shared();
    QString project;
    QString workspace;
};

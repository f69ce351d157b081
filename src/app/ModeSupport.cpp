/*
 * Helpers for the headless modes, without state of their own: project look-ups and tool runs go
 * through the one shared ProjectManager, so a mode sees the same projects that its tools act on.
 */
#include "app/ModeSupport.h"

#include "agent/ToolFrame.h"
#include "app/ModeSeams.h"
#include "core/DurableFile.h"
#include "store/ProjectManager.h"

#include <QDir>
#include <QFileInfo>
#include <QTemporaryDir>
#include <cstdio>

ModeSupport::Print ModeSupport::standardOutput() {
    return [](const QString& line) {
        // Text and newline go out in one write, and the flush keeps the line from waiting in the
        // buffer when the output is a pipe.
        const QByteArray bytes = line.toUtf8() + '\n';
        std::fwrite(bytes.constData(), 1, static_cast<size_t>(bytes.size()), stdout);
        std::fflush(stdout);
    };
}

std::optional<Project> ModeSupport::findProject(const QString& id) {
    for (const Project& project : ProjectManager::shared().projects()) {
        if (project.id == id) return project;
    }
    return std::nullopt;
}

QString ModeSupport::unknownProjectText() {
    QStringList ids;
    for (const Project& project : ProjectManager::shared().projects())
        ids.append(project.id);
    return QStringLiteral("Projet inconnu. Disponibles : ") + ids.join(QStringLiteral(", "));
}

// Both arguments are taken by value: they live in the coroutine's frame, so they outlast a
// suspension even if the caller's own are gone.
QCoro::Task<ToolResult> ModeSupport::runTool(ToolCall call, QString projectId) {
    ToolContext context;
    context.pm = &ProjectManager::shared();
    context.projectId = std::move(projectId);
    context.backends = ModeSeams::backends();
    co_return co_await executeTool(std::move(call), std::move(context));
}

std::unique_ptr<QTemporaryDir> ModeSupport::privateRunFolder() {
    // Made with a random name and mode 0700, so no one else can have put anything inside.
    auto folder = std::make_unique<QTemporaryDir>(
        QDir(QDir::tempPath()).filePath(QStringLiteral("korvu-XXXXXX")));
    if (!folder->isValid()) return nullptr;
    return folder;
}

QString ModeSupport::keptText(const QString& folder) {
    return QStringLiteral("Conserve apres la sortie : ") + folder;
}

bool ModeSupport::writeBase64File(const QString& base64, const QString& path) {
    // Without the abort option Qt skips invalid characters and would return altered bytes; here
    // one stray character fails the decoding, before the file at the path is touched.
    const auto decoded =
        QByteArray::fromBase64Encoding(base64.toLatin1(), QByteArray::AbortOnBase64DecodingErrors);
    if (!decoded) return false;
    // A link standing there is replaced, never written through.
    return !DurableFile::replace(path, *decoded);
}

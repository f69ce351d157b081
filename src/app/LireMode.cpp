#include "app/HeadlessModes.h"

#include <QDir>

// "--lire": one workspace file read as the agent reads it, the pictures and the sound it would
// be given written as files into this run's own folder.

QCoro::Task<int> HeadlessModes::lire(QString projectId, QString path, Print print) {
    const auto project = ModeSupport::findProject(projectId);
    if (!project) {
        print(ModeSupport::unknownProjectText());
        co_return 1;
    }

    ToolCall call;
    call.tool = QStringLiteral("read");
    call.path = path;
    const ToolResult result = co_await ModeSupport::runTool(call, project->id);
    print(result.isError ? QStringLiteral("ERREUR :") : QStringLiteral("OK :"));
    print(result.output);

    QStringList images;
    if (result.frames)
        images = *result.frames;
    else if (result.screenshot)
        images = {*result.screenshot};
    print(QStringLiteral("images transmises : ") + QString::number(images.size()));
    print(QStringLiteral("bande-son transmise : ") +
          (result.audioClip ? QStringLiteral("oui (%1 Ko)").arg(result.audioClip->size() * 3 / 4096)
                            : QStringLiteral("non")));

    // A fresh folder of this run: there is nothing of an earlier run, or of anyone else, to
    // clear first. It stays only once printed for the user to open.
    if (const auto runFolder = ModeSupport::privateRunFolder()) {
        const QDir folder(runFolder->filePath(QStringLiteral("lomik_lire")));
        if (QDir().mkpath(folder.path())) {
            for (qsizetype i = 0; i < images.size(); ++i) {
                ModeSupport::writeBase64File(
                    images.at(i), folder.filePath(QString::asprintf("frame%02d.jpg", int(i))));
            }
            if (result.audioClip)
                ModeSupport::writeBase64File(*result.audioClip,
                                             folder.filePath(QStringLiteral("audio.wav")));
            runFolder->setAutoRemove(false);
            print(QStringLiteral("Dossier : ") + folder.path());
            print(ModeSupport::keptText(runFolder->path()));
        }
    }
    co_return result.isError ? 1 : 0;
}

// The read and timeline tools: a workspace file in the form a model can take, and the timed
// outline of a video or audio file.

#include "agent/tools/ReadTools.h"

#include "agent/ToolFrame.h"
#include "agent/ToolRegistry.h"
#include "agent/tools/ToolFamilies.h"
#include "core/Utf8File.h"
#include "models/MediaKind.h"
#include "models/MediaReader.h"
#include "models/OllamaClient.h"
#include "store/ProjectManager.h"

#include <QFileInfo>
#include <QUrl>
#include <algorithm>
#include <cmath>

namespace {

using ToolFrame::fail;
using ToolFrame::ok;

// Text beyond this is not read: the model is shown the beginning and told the file was cut.
constexpr qint64 readTextCap = 1024 * 1024;
// A picture file beyond this is not loaded at all: no real image to show a model is that large.
constexpr qint64 imageFileCap = 256LL * 1024 * 1024;
// Shared by both tools, for an absent path and for an empty one.
const QString missingPathText = QStringLiteral("Parametre 'path' manquant.");
const QString fallbackVisionModel = QStringLiteral("gemma4:12b");
const QString soundPrompt =
    QStringLiteral("Transcris fidelement cet extrait audio. Paroles mot a mot ; sinon en quelques "
                   "mots le son (musique, silence, bruit). Rien d'autre.");

// Where the file resolved inside the workspace, or the failure to give back.
struct Located {
    // Empty whenever `failure` is set, so callers must test `failure` before using it.
    QString location;
    std::optional<ToolResult> failure;
};

// Turns the path of a call into a location on disk: the store resolves it for the project, then
// the file must exist. Both tools go through here before they open anything, and return the
// failure as it stands when there is one.
Located locate(const ToolCall& call, const ToolContext& context, const QString& path) {
    const WorkspaceResult<QString> location = context.pm->workspaceFileURL(context.projectId, path);
    if (!location) return {{}, fail(call, location.errorDescription())};
    // A path can resolve and still name no file; that case gets a hint in place of a bare refusal.
    if (!QFileInfo::exists(*location))
        return {{}, fail(call, ToolFrame::missingFileHint(context.pm, context.projectId, path))};
    return {*location, std::nullopt};
}

// A text file: whole up to the cap, else its beginning and a note that it was cut, so that a
// huge file is never loaded whole.
ToolResult readText(const ToolCall& call, const ToolContext& context, const QString& path,
                    const QString& location) {
    // The size is checked before anything is loaded. A file of exactly 1,048,576 bytes still goes
    // through the store whole; one byte more takes the partial read below.
    if (QFileInfo(location).size() <= readTextCap) {
        const WorkspaceResult<QString> text = context.pm->readFile(context.projectId, path);
        if (!text) return fail(call, text.errorDescription());
        // An empty file is a success, and the note tells the model so where a blank answer would
        // look like a lost result.
        return ok(call, text->isEmpty() ? QStringLiteral("(fichier vide)") : *text);
    }
    // No start at all is reported as a file that is not text.
    const std::optional<Utf8File::Start> start = Utf8File::readStart(location, readTextCap);
    if (!start) return fail(call, WorkspaceError::notText(path).description());
    // This branch reads the file without the store's readFile(), so the store is told here that
    // the file was seen.
    context.pm->noteFileSeen(context.projectId, path);
    // The size was taken earlier than the read; when the read itself reports no cut, the text goes
    // back without the truncation note.
    if (!start->cut) return ok(call, start->text);
    return ok(call, start->text + QStringLiteral("\n\n[... fichier tronque : seuls ses premiers ") +
                        MediaReader::sizeLabel(readTextCap) + QStringLiteral(" sur ") +
                        MediaReader::sizeLabel(start->totalBytes) +
                        QStringLiteral(" sont montres ; cherche la suite avec grep ...]"));
}

// Serves video and audio alike: facts first, then pictures for a video only, then the sound. The
// text of the answer announces exactly what is attached to it, so the two must be changed
// together. The parameters are taken by value because the coroutine still uses them after it has
// been suspended.
QCoro::Task<ToolResult> readMedia(ToolCall call, ToolContext context, QString path, QUrl url,
                                  bool isVideo) {
    // Without facts the file counts as unreadable and nothing is extracted; only a file that
    // passes this is noted as seen.
    const auto facts = co_await MediaReader::videoFacts(url, false);
    if (!facts) co_return fail(call, QStringLiteral("Fichier multimedia illisible : ") + path);
    context.pm->noteFileSeen(context.projectId, path);

    // Stays empty for an audio file, which is what skips every picture step below.
    QList<MediaReader::VideoFrame> frames;
    if (isVideo)
        frames = co_await MediaReader::videoFrames(url, ReadTools::videoFrameCount(facts->duration),
                                                   768);
    const auto clip = co_await MediaReader::audioWavPayload(url);

    // Each part is added only if its extraction gave something, so the model is never told to look
    // at or listen to what it did not receive.
    QString output = facts->summary();
    if (!frames.isEmpty()) {
        QStringList times;
        for (const MediaReader::VideoFrame& frame : frames)
            times << QString::asprintf("%.0fs", frame.seconds);
        output += QStringLiteral(" — ") + QString::number(frames.size()) +
                  QStringLiteral(" images extraites (a ") + times.join(QStringLiteral(", ")) +
                  QStringLiteral(") te sont transmises DANS L'ORDRE.");
    }
    if (clip) {
        output += QStringLiteral(" — la ") + clip->note +
                  QStringLiteral(" t'est transmise : ECOUTE-la (transcris les paroles s'il y en "
                                 "a).");
    } else if (isVideo) {
        // Said for a video only: its pictures may still be described without the sound.
        output += QStringLiteral(" — cette video n'a pas de piste audio exploitable.");
    }
    if (!frames.isEmpty() || clip)
        output += QStringLiteral(" Regarde et ecoute, puis decris ce qui se passe.");

    ToolResult result = ok(call, output);
    if (!frames.isEmpty()) {
        QStringList pictures;
        for (const MediaReader::VideoFrame& frame : frames)
            pictures << frame.base64;
        // The first picture is also set as the single screenshot, while the full list keeps the
        // order announced in the text.
        result.screenshot = pictures.first();
        result.frames = pictures;
    }
    if (clip) result.audioClip = clip->base64;
    co_return result;
}

// Validates the path, locates the file, then lets its kind choose the reader. Each branch notes
// the file as seen only after its content could be read, so a failed read leaves no such mark from
// here.
QCoro::Task<ToolResult> read(ToolCall call, ToolContext context) {
    const QString path = call.path.value_or(QString());
    if (path.isEmpty()) co_return fail(call, missingPathText);
    const Located found = locate(call, context, path);
    if (found.failure) co_return *found.failure;
    const QUrl url = QUrl::fromLocalFile(found.location);

    // The kind is asked of the path given in the call, not of the resolved location.
    switch (MediaKind::of(path)) {
    case MediaKind::texte:
    // An unknown kind is tried as text; the text reader gives the failure if it cannot be read
    // that way.
    case MediaKind::inconnu:
        co_return readText(call, context, path, found.location);
    case MediaKind::image: {
        // Checked on the file size alone, before the image reader is called, and answered with the
        // same message as an unreadable picture.
        if (QFileInfo(found.location).size() > imageFileCap)
            co_return fail(call, QStringLiteral("Image illisible : ") + path);
        const auto image = co_await MediaReader::imagePayload(url, 1024);
        if (!image) co_return fail(call, QStringLiteral("Image illisible : ") + path);
        context.pm->noteFileSeen(context.projectId, path);
        ToolResult result =
            ok(call, image->info + QStringLiteral(" — l'image t'est transmise, regarde-la."));
        result.screenshot = image->base64;
        co_return result;
    }
    case MediaKind::pdf: {
        const auto text = co_await MediaReader::pdfText(url, 15000);
        if (!text) co_return fail(call, QStringLiteral("PDF illisible : ") + path);
        context.pm->noteFileSeen(context.projectId, path);
        co_return ok(call, *text);
    }
    case MediaKind::video:
        co_return co_await readMedia(call, context, path, url, true);
    case MediaKind::audio:
        co_return co_await readMedia(call, context, path, url, false);
    }
    // Every case above returns, so this is reached only by a value outside the listed kinds; it
    // also gives the coroutine a result on that path.
    co_return fail(call, missingPathText);
}

// The vision model of the outline: the project's own when it sees, else the default one.
QCoro::Task<QString> visionModel(ToolContext context) {
    // With no project the name tested is empty, and the second lookup below decides whether there
    // is a model to return.
    const std::optional<Project> project = context.pm->project(context.projectId);
    const QString tested = project ? project->model : QString();
    // An unknown answer counts as no: only a definite yes keeps the project's model.
    const std::optional<bool> sees = co_await OllamaClient::shared().supportsVision(tested);
    if (sees.value_or(false)) {
        // Looked up again: the project may have gone while the model was asked.
        if (const std::optional<Project> still = context.pm->project(context.projectId))
            co_return still->model;
    }
    co_return fallbackVisionModel;
}

// Cuts the duration into segments and goes over them twice: once for the sound, with one request
// per segment, and once for the pictures, gathered into a single request. Missing models or failed
// requests leave a note in the outline, so the tool still succeeds with whatever could be
// analysed.
QCoro::Task<ToolResult> chronologie(ToolCall call, ToolContext context) {
    const QString path = call.path.value_or(QString());
    if (path.isEmpty()) co_return fail(call, missingPathText);
    // The kind is settled before the file is located, so a wrong kind is refused without a look at
    // the disk.
    const MediaKind::Value kind = MediaKind::of(path);
    if (kind != MediaKind::video && kind != MediaKind::audio) {
        co_return fail(
            call,
            QStringLiteral("`chronologie` s'applique a une video ou un audio, pas a : ") + path);
    }
    const Located found = locate(call, context, path);
    if (found.failure) co_return *found.failure;
    const QUrl url = QUrl::fromLocalFile(found.location);

    const auto facts = co_await MediaReader::videoFacts(url, false);
    if (!facts) co_return fail(call, QStringLiteral("Fichier multimedia illisible : ") + path);
    context.pm->noteFileSeen(context.projectId, path);
    const QList<MediaReader::TimelineSegment> segments =
        MediaReader::timelineSegments(facts->duration);
    // No segments means there is nothing to outline, and both passes below would be empty.
    if (segments.isEmpty()) co_return fail(call, QStringLiteral("Duree nulle."));

    QStringList lines;
    lines << QStringLiteral("CHRONOLOGIE — ") + path + QStringLiteral(" (") + facts->summary() +
                 QLatin1Char(')')
          << QString();

    OllamaClient& client = OllamaClient::shared();
    const std::optional<QString> listener = co_await client.firstAudioModel();
    // Without an audio model the sound pass is replaced by one line, and the pictures of a video
    // are still analysed.
    if (!listener) {
        lines << QStringLiteral("(aucun modele audio installe : sons non analyses)");
    } else {
        for (const MediaReader::TimelineSegment& segment : segments) {
            // The length comes before the start here: a segment from 40 to 60 seconds asks for 20
            // seconds beginning at 40.
            const auto clip = co_await MediaReader::audioWavPayload(
                url, segment.end - segment.start, segment.start);
            // A segment whose sound cannot be extracted leaves no line, unlike one the model
            // failed to answer, which is marked inaudible.
            if (!clip) continue;
            const QStringList attachments{clip->base64};
            const auto heard = co_await client.chatOnce(*listener, soundPrompt, attachments, 200);
            lines << QLatin1Char('[') + MediaReader::stamp(segment.start) + QChar(0x2013) +
                         MediaReader::stamp(segment.end) + QStringLiteral("] SON : ") +
                         heard.value_or(QStringLiteral("(inaudible)"));
        }
    }

    if (kind == MediaKind::video) {
        QStringList labels;
        QStringList pictures;
        for (const MediaReader::TimelineSegment& segment : segments) {
            // One picture stands for the whole segment, taken halfway: 50 seconds for a segment
            // from 40 to 60.
            const double middle = (segment.start + segment.end) / 2;
            const auto picture = co_await MediaReader::frame(middle, url, 640);
            // A failed picture is skipped and takes no number.
            if (!picture) continue;
            // Added before its label is built, so the label's number is the picture's position in
            // the request. If the second of three pictures fails, the third is sent and labelled
            // as image 2.
            pictures << *picture;
            labels << QStringLiteral("image %1 = a ").arg(pictures.size()) +
                          MediaReader::stamp(middle);
        }
        // With no picture at all, no vision model is looked up and the IMAGE section is left out.
        if (!pictures.isEmpty()) {
            const QString model = co_await visionModel(context);
            const QString prompt =
                QStringLiteral("Tu recois ") + QString::number(pictures.size()) +
                QStringLiteral(" images d'une video (") + labels.join(QStringLiteral(", ")) +
                QStringLiteral("). Pour CHAQUE image, une ligne : 'a M:SS — ce qu'on voit'. "
                               "Precis et factuel, dans l'ordre.");
            // All the pictures travel together, so a failed request loses the whole visual part
            // but keeps the sound lines already written.
            const auto seen = co_await client.chatOnce(model, prompt, pictures, 600);
            lines << QString() << QStringLiteral("IMAGE :")
                  << seen.value_or(QStringLiteral("(analyse visuelle indisponible)"));
        }
    }
    co_return ok(call, lines.join(QLatin1Char('\n')));
}

} // namespace

// Halves the duration, drops the fraction and clamps: 5 seconds gives 2, raised to 4; 20 seconds
// gives 10; 60 seconds gives 30, lowered to 16. An infinite length gives 4, like one that is not a
// number.
int ReadTools::videoFrameCount(double durationSeconds) {
    const double half = durationSeconds * 0.5;
    // The limit of 1e6 comes before the conversion to int, because converting a double too large
    // for int is undefined behaviour.
    return std::isfinite(half) ? std::clamp(int(std::min(half, 1e6)), 4, 16) : 4;
}

void registerReadTools(ToolRegistry& registry) {
    // These names are the ones a call must carry to reach the handlers.
    registry.add(QStringLiteral("read"), read);
    registry.add(QStringLiteral("chronologie"), chronologie);
}

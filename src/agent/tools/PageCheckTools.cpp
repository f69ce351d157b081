/*
 * Loads a page, judges it and writes the answer that the agent reads. check() chooses the route: a
 * web address is loaded as given, while a workspace page is resolved by the store, served through
 * the preview server and also put through the import-map check. checkAnswer() then turns the
 * report into lines of text and one error flag, without loading anything itself. That flag decides
 * between a success and a failure.
 */
#include "agent/tools/PageCheckTools.h"

#include "agent/ToolFrame.h"
#include "agent/ToolRegistry.h"
#include "agent/ToolRules.h"
#include "agent/tools/FileTools.h"
#include "agent/tools/ToolFamilies.h"
#include "backends/web/ImportMapCheck.h"
#include "platform/PreviewServer.h"
#include "store/ProjectManager.h"

#include <QFileInfo>
#include <cmath>

namespace PageCheckTools {

namespace {

constexpr double settleSeconds = 2.5;
constexpr double loadSeconds = 20;

const QString worksText = QStringLiteral("Aucune erreur JavaScript. La page fonctionne.");

bool targetIsWebAddress(const QString& text) {
    return text.startsWith(QLatin1String("http://")) || text.startsWith(QLatin1String("https://"));
}

// A quality note "code|message" shows its message; any other note shows whole.
QString qualityMessage(const QString& note) {
    // "alt|Image without text" shows "Image without text". Only the first bar splits, so the
    // message may contain others; a bar at either end would leave the code or the message empty,
    // and the note then stays whole.
    const qsizetype bar = note.indexOf(u'|');
    if (bar <= 0 || bar == note.size() - 1) return note;
    return note.mid(bar + 1);
}

ToolRules::TypoHint typoHint() {
    return [](const QString& error, const QString& source) {
        return FileTools::typoHint(error, source);
    };
}

// The share of pixels off the dominant colour, in whole percent rounded toward zero.
int nonUniformPercent(double dominantShare) {
    // (1 - 0.9) * 100 is 9.999... in floating point: the margin keeps the whole number that
    // the share stands for.
    return static_cast<int>(std::floor((1.0 - dominantShare) * 100.0 + 1e-9));
}

} // namespace

// An empty pagePath selects a short form that ignores import problems, warnings, quality notes and
// enrichIssue, and follows report.isClean() alone. For a workspace page, import problems and
// quality notes also turn the answer into an error.
CheckAnswer checkAnswer(const WebCheck::Report& report, const QString& testedAddress,
                        const QString& pagePath, const QStringList& importProblems,
                        const std::function<QString(const QString&)>& enrichIssue) {
    const bool workspacePage = !pagePath.isEmpty();
    QStringList lines{QStringLiteral("URL testee : ") + testedAddress};
    if (!report.title.isEmpty()) lines.append(QStringLiteral("Titre : ") + report.title);
    lines.append(QStringLiteral("Canvas rendus : ") + QString::number(report.canvasCount));
    // The line is left out when no share was measured, so 0 % means a measured image. A share of
    // 0.9 gives 10 %, and 0.995 gives 0 % because the half percent is rounded down.
    if (workspacePage && report.dominantShare) {
        lines.append(QStringLiteral("Image rendue : ") +
                     QString::number(nonUniformPercent(*report.dominantShare)) +
                     QStringLiteral(" % de pixels non uniformes"));
    }

    if (!workspacePage) {
        if (report.isClean()) {
            lines.append(worksText);
            return {lines.join(u'\n'), false};
        }
        lines.append(QString());
        lines.append(QStringLiteral("PROBLEMES A CORRIGER :"));
        for (const QString& issue : report.issues)
            lines.append(QStringLiteral("- ") + issue);
        return {lines.join(u'\n'), true};
    }

    // Warnings are not part of the pass test below: a report that isClean() accepts, with no
    // import problem and no quality note, still succeeds with its warnings listed.
    QStringList warnings;
    if (!report.orphanSelectors.isEmpty()) {
        warnings.append(QStringLiteral("Regles CSS qui ne s'appliquent a aucun element : ") +
                        report.orphanSelectors.join(QStringLiteral(", ")) +
                        QStringLiteral(". Le HTML et la feuille de style ne se correspondent pas "
                                       "(un `.classe` en CSS face a un `id=` dans le HTML, par "
                                       "exemple) : la page s'affiche, mais sans la mise en page "
                                       "prevue."));
    }
    // Scrolling matters only beside a canvas; an ordinary long page draws no warning.
    if (report.scrolls && report.canvasCount >= 1) {
        warnings.append(QStringLiteral(
            "La page defile alors qu'elle contient un canvas plein ecran : le rendu est "
            "probablement empile SOUS le reste du contenu au lieu d'occuper la fenetre. Insere le "
            "canvas dans le conteneur prevu plutot que de l'ajouter a document.body."));
    }
    if (!warnings.isEmpty()) {
        lines.append(QString());
        lines.append(QStringLiteral("AVERTISSEMENTS :"));
        for (const QString& warning : warnings)
            lines.append(QStringLiteral("- ") + warning);
    }
    if (!report.quality.isEmpty()) {
        lines.append(QString());
        lines.append(QStringLiteral("QUALITE — a corriger avant de dire que c'est fini :"));
        for (const QString& note : report.quality)
            lines.append(QStringLiteral("- ") + qualityMessage(note));
    }
    // All three conditions are needed, or the answer would say that the page works right after
    // listing notes to correct.
    if (report.isClean() && importProblems.isEmpty() && report.quality.isEmpty()) {
        lines.append(worksText);
        return {lines.join(u'\n'), false};
    }
    // Quality notes alone skip this section, since theirs is already written, yet the answer still
    // ends as an error.
    if (!importProblems.isEmpty() || !report.issues.isEmpty()) {
        lines.append(QString());
        lines.append(QStringLiteral("PROBLEMES A CORRIGER :"));
        for (const QString& problem : importProblems)
            lines.append(QStringLiteral("- ") + problem);
        // An empty enrichIssue leaves each issue as the report worded it.
        for (const QString& issue : report.issues)
            lines.append(QStringLiteral("- ") + (enrichIssue ? enrichIssue(issue) : issue));
    }
    return {lines.join(u'\n'), true};
}

// Without a path, index.html is tested. Bad addresses, missing files and a server that does not
// start end the call before any page is loaded.
QCoro::Task<ToolResult> check(ToolCall call, ToolContext context) {
    const QString target =
        call.path && !call.path->isEmpty() ? *call.path : QStringLiteral("index.html");
    ProjectManager* pm = context.pm;

    // Both are declared ahead of the branches because the code after them needs the flag, the text
    // and the screenshot whichever route was taken.
    WebCheck::Report report;
    CheckAnswer answer;
    if (targetIsWebAddress(target)) {
        // Exactly the address the consent rule judged is loaded.
        const QUrl url(target);
        if (!url.isValid() || url.host().isEmpty())
            co_return ToolFrame::fail(call, QStringLiteral("URL invalide : ") + target);
        report = co_await WebCheck::run(url, settleSeconds, loadSeconds);
        answer = checkAnswer(report, target, QString(), {}, {});
    } else {
        const WorkspaceResult<QString> location = pm->workspaceFileURL(context.projectId, target);
        if (!location) co_return ToolFrame::fail(call, location.errorDescription());
        if (!QFileInfo::exists(*location))
            co_return ToolFrame::fail(call, QStringLiteral("Fichier introuvable: ") + target);
        // The file was checked first, so a missing file is not mistaken for a server that failed
        // to start.
        const std::optional<QUrl> preview = co_await pm->previewURL(context.projectId, target);
        if (!preview) {
            // A python3 that is there but does not start is not called missing.
            co_return ToolFrame::fail(
                call, PreviewServer::pythonPath()
                          ? QStringLiteral("Impossible de demarrer le serveur local (python3 ne "
                                           "demarre pas).")
                          : QStringLiteral(
                                "Impossible de demarrer le serveur local (python3 introuvable)."));
        }
        report = co_await WebCheck::run(*preview, settleSeconds, loadSeconds);
        // This check takes the workspace folder and the page's path rather than the preview
        // address; its findings are listed ahead of the issues from the loaded page.
        const QStringList importProblems =
            co_await ImportMapCheck::run(pm->workspaceURL(context.projectId), target);
        const QString projectId = context.projectId;
        // A store failure becomes nullopt, the form in which FilePeek says that there is no text.
        const ToolRules::FilePeek peek = [pm, projectId](const QString& path) {
            const WorkspaceResult<QString> text = pm->peekFile(projectId, path);
            return text ? std::optional<QString>(*text) : std::nullopt;
        };
        const ToolRules::TypoHint hint = typoHint();
        // The lambda may hold references to locals because checkAnswer() calls it before
        // returning, neither suspending nor keeping it.
        answer = checkAnswer(report, preview->toString(), target, importProblems,
                             [&](const QString& issue) {
                                 return ToolRules::pageErrorExcerpt(issue, target, peek, hint);
                             });
    }

    ToolResult result =
        answer.isError ? ToolFrame::fail(call, answer.output) : ToolFrame::ok(call, answer.output);
    // The screenshot is attached to failures as well as successes, as base64 text.
    if (report.screenshotPNG)
        result.screenshot = QString::fromLatin1(report.screenshotPNG->toBase64());
    co_return result;
}

} // namespace PageCheckTools

void registerPageCheckTools(ToolRegistry& registry) {
    registry.add(QStringLiteral("check"), PageCheckTools::check);
    registry.add(QStringLiteral("document"), PageCheckTools::document);
    registry.add(QStringLiteral("base"), PageCheckTools::base);
    // opensRunnableContent() compares a call's tool with this same name, so the two must change
    // together.
    registry.add(QStringLiteral("open"), PageCheckTools::open);
}

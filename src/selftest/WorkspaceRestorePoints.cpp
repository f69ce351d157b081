// Restore points of the whole workspace and of one file, the token-usage ledger, the search in
// a conversation and the typo hint of JavaScript errors: the services called directly.
#include "agent/tools/FileTools.h"
#include "models/UsageStore.h"
#include "selftest/SelfTestGroups.h"
#include "selftest/WorkspaceChecks.h"
#include "selftest/WorkspaceFixture.h"
#include "store/Conversation.h"
#include "store/ProjectManager.h"

#include <QDir>
#include <QFileInfo>
#include <algorithm>

namespace {

using SelfTest::expect;

using SelfTest::nil;

// Points are found by label because their position in the list depends on what was saved before.
// The first match in list order is returned, or nothing.
std::optional<Checkpoint> labelled(const QList<Checkpoint>& points, const QString& label) {
    const auto found = std::find_if(points.cbegin(), points.cend(),
                                    [&](const Checkpoint& point) { return point.label == label; });
    if (found == points.cend()) return std::nullopt;
    return *found;
}

QString labels(const QList<Checkpoint>& points) {
    QStringList names;
    for (const Checkpoint& point : points)
        names.append(point.label);
    return names.join(QStringLiteral(", "));
}

// A failed read and a different text both give false. The comparison is exact, so the final line
// break counts.
bool peeks(const ProjectManager& pm, const QString& project, const QString& path,
           const QString& expected) {
    const WorkspaceResult<QString> text = pm.peekFile(project, path);
    return text && *text == expected;
}

QString describe(const UsageTotals& totals) {
    return QStringLiteral("UsageTotals(count: %1, promptTokens: %2, generatedTokens: %3, "
                          "seconds: %4)")
        .arg(totals.count)
        .arg(totals.promptTokens)
        .arg(totals.generatedTokens)
        .arg(totals.seconds);
}

// Both counts have the same type, so swapping them would compile: generated tokens come first,
// prompt tokens second.
StreamStats stats(qint64 generated, qint64 prompt) {
    StreamStats made;
    made.generated = generated;
    made.promptTokens = prompt;
    return made;
}

ChatMessage said(const QString& role, const QString& content) {
    ChatMessage message;
    message.role = role;
    message.content = content;
    return message;
}

} // namespace

// Each part writes into its own folder and deletes it afterwards, but the restore points stay in
// the project's history. That is why points are looked up by label and the general list is not
// expected to have an exact size.
QCoro::Task<> WorkspaceChecks::restorePointsAndHistory(WorkspaceFixture& fx) {
    ProjectManager& pm = fx.pm();
    const QString temp = fx.projectId();

    (void)pm.writeFile(temp, QStringLiteral("undo/app.js"), QStringLiteral("version 1\n"));
    co_await pm.checkpoint(temp, QStringLiteral("etat 1"));
    (void)pm.writeFile(temp, QStringLiteral("undo/app.js"), QStringLiteral("version 2 cassee\n"));
    (void)pm.writeFile(temp, QStringLiteral("undo/nouveau.js"), QStringLiteral("fichier ajoute\n"));
    // The second point differs from the first in two ways, a changed file and an added one, so
    // that the restore has to undo both.
    co_await pm.checkpoint(temp, QStringLiteral("etat 2"));
    const QList<Checkpoint> points = co_await pm.checkpoints(temp);
    expect(points.size() > 1, QStringLiteral("les instantanes s'accumulent"),
           QString::number(points.size()));
    expect(!points.isEmpty() && points.first().label == QLatin1String("etat 2"),
           QStringLiteral("le plus recent est en tete"),
           points.isEmpty() ? nil : points.first().label);

    if (const std::optional<Checkpoint> first = labelled(points, QStringLiteral("etat 1"))) {
        // The outcome converts to true on success; failure holds the reason and may be empty,
        // hence the fallback to an empty text.
        const RestoreOutcome restored = co_await pm.restore(temp, first->id);
        expect(bool(restored), QStringLiteral("la restauration s'execute"),
               restored.failure.value_or(QString()));
        expect(peeks(pm, temp, QStringLiteral("undo/app.js"), QStringLiteral("version 1\n")),
               QStringLiteral("le fichier revient a l'etat choisi"));
        // Asks the disk directly, since a restore that just rewrote the old files would leave this
        // one in place.
        expect(!QFileInfo::exists(QDir(pm.workspaceURL(temp)).filePath("undo/nouveau.js")),
               QStringLiteral("un fichier cree apres le point est retire"));
        // Restoring adds a point of its own at the head of the list, so the state can be followed
        // forward as well as back.
        const QList<Checkpoint> after = co_await pm.checkpoints(temp);
        expect(!after.isEmpty() && after.first().label.contains(QLatin1String("retour")),
               QStringLiteral("la restauration est elle-meme un point"));
    } else {
        expect(false, QStringLiteral("le point 'etat 1' existe"), labels(points));
    }
    (void)pm.deleteEntry(temp, QStringLiteral("undo"));
    expect(!pm.workspaceOutline(temp, 120).contains(QLatin1String(".git")),
           QStringLiteral("le depot est invisible dans l'arborescence"));

    const QString page = QStringLiteral("histo/page.html");
    const QString other = QStringLiteral("histo/autre.txt");
    (void)pm.writeFile(temp, page, QStringLiteral("v1\n"));
    co_await pm.checkpoint(temp, QStringLiteral("page v1"));
    (void)pm.writeFile(temp, page, QStringLiteral("v2\n"));
    (void)pm.writeFile(temp, other, QStringLiteral("x\n"));
    co_await pm.checkpoint(temp, QStringLiteral("page v2"));
    // The page is in both points and the other file entered with the second, so their histories
    // must hold two entries and one.
    const QList<Checkpoint> history = co_await pm.fileHistory(temp, page);
    expect(history.size() == 2, QStringLiteral("chaque version du fichier est listee"),
           QString::number(history.size()));
    const QList<Checkpoint> otherHistory = co_await pm.fileHistory(temp, other);
    expect(otherHistory.size() == 1,
           QStringLiteral("seuls les instantanes touchant le fichier comptent"));

    if (const std::optional<Checkpoint> v1 = labelled(history, QStringLiteral("page v1"))) {
        // An empty optional does not equal any text, so a failed read fails the check without a
        // separate test.
        const std::optional<QString> old = co_await pm.fileContent(temp, page, v1->id);
        expect(old == QStringLiteral("v1\n"),
               QStringLiteral("le contenu d'une version passee est relu"));
        // Unlike the restore of the whole workspace, this must leave the other file alone,
        // although it did not exist yet at "page v1".
        const RestoreOutcome restored = co_await pm.restoreFile(temp, page, v1->id);
        expect(bool(restored), QStringLiteral("un seul fichier revient en arriere"),
               restored.failure.value_or(QString()));
        expect(peeks(pm, temp, page, QStringLiteral("v1\n")),
               QStringLiteral("le fichier restaure a le contenu choisi"));
        expect(peeks(pm, temp, other, QStringLiteral("x\n")),
               QStringLiteral("les autres fichiers ne bougent pas"));
    } else {
        expect(false, QStringLiteral("la version 'page v1' existe"), labels(history));
    }
    (void)pm.deleteEntry(temp, QStringLiteral("histo"));

    // The time in milliseconds in the name keeps entries of an earlier run out of the counts
    // below.
    const QString ledger =
        QDir(QDir::tempPath())
            .filePath(
                QStringLiteral("usage_test_%1.jsonl").arg(QDateTime::currentMSecsSinceEpoch()));
    {
        UsageStore store(ledger);
        store.record(QStringLiteral("p1"), QStringLiteral("gemma4:12b"), stats(120, 3000), 4.0);
        store.record(QStringLiteral("p1"), QStringLiteral("gemma4:26b"), stats(500, 8000), 20.0);
        store.record(QStringLiteral("p2"), QStringLiteral("gemma4:12b"), stats(80, 1000), 2.0);
        // A generation with no tokens at all must be dropped, so three events remain out of four
        // calls.
        store.record(QStringLiteral("p2"), QStringLiteral("gemma4:12b"), stats(0, 0), 1.0);
        expect(store.events().size() == 3,
               QStringLiteral("les generations vides ne sont pas comptees"),
               QString::number(store.events().size()));
        // Reads the file again while the store is still alive, so the records must already be on
        // disk without waiting for its destruction.
        const QList<UsageEvent> loaded = UsageStore::load(ledger);
        expect(loaded.size() == 3, QStringLiteral("le registre survit au disque"),
               QString::number(loaded.size()));
        // The expected sums are 120 + 500 + 80 = 700 generated tokens and 3000 + 8000 + 1000 =
        // 12000 prompt tokens.
        const UsageTotals totals = UsageStore::totals(loaded);
        expect(totals.generatedTokens == 700 && totals.promptTokens == 12000,
               QStringLiteral("les totaux sont exacts"), describe(totals));
        // The larger model was recorded second and has one event against two, yet must come first:
        // its 500 generated tokens outweigh 120 + 80 = 200, and its 8000 prompt tokens outweigh
        // 4000. The order follows consumption, not arrival or count.
        const QList<std::pair<QString, UsageTotals>> byModel =
            UsageStore::grouped(loaded, [](const UsageEvent& event) { return event.model; });
        expect(!byModel.isEmpty() && byModel.first().first == QLatin1String("gemma4:26b"),
               QStringLiteral("le plus gros consommateur est en tete"),
               byModel.isEmpty() ? nil : byModel.first().first);
        const auto small = std::find_if(byModel.cbegin(), byModel.cend(), [](const auto& group) {
            return group.first == QLatin1String("gemma4:12b");
        });
        expect(small != byModel.cend() && small->second.count == 2,
               QStringLiteral("les generations sont groupees par modele"));
        // The gauge keeps the latest prompt size of a model, whatever the project: 1000 replaces
        // 3000 and is not added to it. The empty generation recorded afterwards must not reset it
        // to 0.
        const auto gauge = store.lastPromptTokens().constFind(QStringLiteral("gemma4:12b"));
        expect(gauge != store.lastPromptTokens().cend() && *gauge == 1000,
               QStringLiteral("la jauge de contexte retient la derniere generation"));
        // Counts below a thousand stay as they are, and 12400 becomes 12.4 with the suffix "k".
        const QString large = UsageStore::formatTokens(12400);
        expect(UsageStore::formatTokens(950) == QLatin1String("950") &&
                   large == QLatin1String("12.4 k"),
               QStringLiteral("les tokens sont lisibles"), large);
    }

    // Built in memory with one message from each side, so that the two searches below each depend
    // on a different role.
    Conversation chat;
    chat.id = QStringLiteral("chat_test_search");
    chat.project = temp;
    chat.messages = {
        said(QStringLiteral("user"), QStringLiteral("fais un formulaire")),
        said(QStringLiteral("assistant"), QStringLiteral("Le carrousel est en place."))};
    chat.modified = QDateTime::currentDateTimeUtc();
    expect(chat.matches(QStringLiteral("carrousel")),
           QStringLiteral("la recherche voit le contenu des reponses"));
    expect(chat.matches(QStringLiteral("formulaire")),
           QStringLiteral("la recherche voit les messages de l'utilisateur"));
    expect(!chat.matches(QStringLiteral("introuvable-xyz")),
           QStringLiteral("aucun faux positif de recherche"));

    const QString source = QStringLiteral(
        "const conteneur = document.getElementById('scene');\nconteneur.appendChild(x);");
    // The misspelt name lacks one "e" of conteneur, which the source declares. The hint must offer
    // that closest identifier.
    const std::optional<QString> hint = FileTools::typoHint(
        QStringLiteral("ReferenceError: Can't find variable: contenur"), source);
    expect(hint && hint->contains(QLatin1String("conteneur")),
           QStringLiteral("la coquille est identifiee"), hint.value_or(nil));
    // This message uses the other common wording, "is not defined", with a name far from anything
    // in the source: no hint is better than a wrong one.
    expect(!FileTools::typoHint(QStringLiteral("ReferenceError: totalementAilleurs is not defined"),
                                source),
           QStringLiteral("aucun indice invente quand rien ne ressemble"));
    // The message names no variable, so there is nothing to compare with the source and the result
    // must be empty.
    expect(!FileTools::typoHint(QStringLiteral("SyntaxError: Unexpected token"), source),
           QStringLiteral("les erreurs sans variable manquante sont ignorees"));
}

// Workspace checks: the stronger model chosen from a cloud model, answers that claim finished
// work, the real date in the prompts, and the user memory.
#include "agent/AnswerChecks.h"
#include "agent/MemoireUtilisateur.h"
#include "agent/SystemPrompts.h"
#include "engine/AgentTurn.h"
#include "selftest/SelfTestGroups.h"
#include "selftest/WorkspaceCall.h"
#include "selftest/WorkspaceChecks.h"

#include <QDate>
#include <QDir>
#include <QFile>
#include <QUuid>

using SelfTest::expect;

namespace {

void escalation() {
    // Fixes the third argument to nullopt, so the two cases differ only in the current model and
    // the list on offer.
    const auto pick = [](const QString& current, const QStringList& available) {
        return AgentTurn::pickEscalationModel(current, available, std::nullopt);
    };
    // The expected model is third in the list, behind two local ones and ahead of two other cloud
    // models. Taking the first or the last entry would therefore fail: the shared "glm" family has
    // to decide.
    expect(pick(QStringLiteral("glm-5.3-flash:cloud"),
                {QStringLiteral("gemma4:12b"), QStringLiteral("gemma4:26b"),
                 QStringLiteral("glm-5.2:cloud"), QStringLiteral("gemma4:31b-cloud"),
                 QStringLiteral("kimi-k3:cloud")}) == QStringLiteral("glm-5.2:cloud"),
           QStringLiteral("flash escalade vers le grand modele de sa famille"));
    // No other "kimi" model is on offer here, and the local one comes first. The choice must cross
    // to another family rather than leave the cloud. The cloud mark also comes in two spellings,
    // ":cloud" and "-cloud".
    expect(pick(QStringLiteral("kimi-k3:cloud"),
                {QStringLiteral("gemma4:26b"), QStringLiteral("gemma4:31b-cloud")}) ==
               QStringLiteral("gemma4:31b-cloud"),
           QStringLiteral("un cloud n'escalade jamais vers un local lent"));
}

// Two claims, active and passive, against two sentences that claim nothing. The latter also name
// index.html, so mentioning a file must not be enough.
void workClaims() {
    expect(claimsWorkDone(QStringLiteral("J'ai créé index.html et le jeu est prêt.")),
           QStringLiteral("une revendication de travail est detectee"));
    expect(claimsWorkDone(QStringLiteral("Les fichiers ont été créés avec succès.")),
           QStringLiteral("la voix passive aussi"));
    expect(
        !claimsWorkDone(QStringLiteral("Le fichier index.html contient la structure de la page.")),
        QStringLiteral("une explication n'est pas une revendication"));
    // Holds the verb "creer" in the infinitive: the verdict has to rest on work stated as done,
    // not on the verb alone.
    expect(!claimsWorkDone(QStringLiteral("Voici le plan : creer index.html puis style.css.")),
           QStringLiteral("un plan n'est pas une revendication"));
}

void promptDate() {
    // Taken from the clock at run time, so the checks need no yearly change and a year written
    // into a prompt by hand would end up failing.
    const QString year = QString::number(QDate::currentDate().year());
    const QString agent =
        agentSystemPrompt(QString(), QStringLiteral("(vide)"), QString(), QStringLiteral("test"),
                          std::nullopt, QString(), QString(), false);
    expect(agent.contains(QStringLiteral("DATE ET HEURE REELLES")) && agent.contains(year),
           QStringLiteral("le prompt agent contient la date du jour"));
    // Matched word for word, without accents; a change of wording in the prompt has to be repeated
    // here.
    expect(agent.contains(QStringLiteral("entrainement s'est arrete AVANT")),
           QStringLiteral("le prompt agent previent que l'entrainement est perime"));
    const QString chat = chatSystemPrompt(QString(), QString());
    expect(chat.contains(QStringLiteral("DATE ET HEURE REELLES")) && chat.contains(year),
           QStringLiteral("le prompt dialogue contient la date du jour"));
    // Tests the date text by itself. If this passes while a prompt check above fails, the fault
    // lies in how the prompt is put together.
    expect(frenchNow(QDateTime::currentDateTime()).contains(year),
           QStringLiteral("frenchNow rend l'annee courante"));
}

void userMemory() {
    const QString note = QStringLiteral("Camille.");
    // A fresh name in the temporary folder, passed to both the write and the read, keeps this test
    // text out of the user's own memory and lets two runs go on at once without sharing a file.
    const QString path =
        QDir(QDir::tempPath())
            .filePath(QStringLiteral("korvu-memoire-test-") +
                      QUuid::createUuid().toString(QUuid::WithoutBraces) + QStringLiteral(".md"));
    (void)MemoireUtilisateur::ecrire(
        note + QStringLiteral(" Prefere les reponses courtes, sans emoji."), path);
    // The result of the write is dropped above because this read covers it: a failed write leaves
    // nothing that starts with the note.
    const std::optional<QString> read = MemoireUtilisateur::lire(path);
    expect(read && read->startsWith(note),
           QStringLiteral("la memoire utilisateur s'ecrit et se relit"));
    // Called without the temporary path, so the heading is expected whatever memory the user has,
    // even none.
    expect(MemoireUtilisateur::blocPourPrompt().contains(QStringLiteral("MEMOIRE UTILISATEUR")),
           QStringLiteral("le prompt porte la memoire (ou la consigne de premiere rencontre)"));
    const QString agent = agentSystemPrompt(QString(), QString(), QString(), QStringLiteral("t"),
                                            std::nullopt, QString(), QString(), false);
    expect(agent.contains(QStringLiteral("MEMOIRE UTILISATEUR")),
           QStringLiteral("le prompt agent injecte la memoire utilisateur"));
    expect(!workspaceCall(QStringLiteral("memoire")).needsPermission(),
           QStringLiteral("la memoire utilisateur ne demande pas de permission"));
    // Comes last, once the read is done, so that repeated runs do not pile up files.
    QFile::remove(path);
}

} // namespace

QCoro::Task<> WorkspaceChecks::escalationClaimsDateMemory(WorkspaceFixture& fx) {
    (void)fx; // these checks call the engine's and the tools' functions directly
    escalation();
    workClaims();
    promptDate();
    userMemory();
    // Nothing is awaited in this function, so this statement is what makes it a coroutine, as its
    // Task return type requires.
    co_return;
}

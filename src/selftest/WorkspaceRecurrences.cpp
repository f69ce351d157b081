// How recurrences move a date and how a finished recurring mission comes back; the files a
// restore point pair reports as changed; the stronger model an escalation picks. Ends by
// starting the MCP server that the remote-tool checks use.
#include "engine/AgentTurn.h"
#include "missions/MissionQueue.h"
#include "selftest/CalendarStep.h"
#include "selftest/McpTestServer.h"
#include "selftest/MissionTestStore.h"
#include "selftest/SelfTestGroups.h"
#include "selftest/WorkspaceChecks.h"
#include "selftest/WorkspaceFixture.h"
#include "store/ProjectManager.h"

#include <QSet>
#include <algorithm>

namespace {

using SelfTest::expect;

using SelfTest::nil;

// Written before missions had a date or a recurrence.
const QByteArray storeBeforeRecurrences =
    R"([{"id":"11111111-1111-1111-1111-111111111111","projectId":"p","prompt":"ancienne",)"
    "\n  "
    R"("status":"terminee","createdAt":700000000,"summary":"","filesChanged":[],"stepCount":0}])";

// Stands for a fine-tuned model of the user's own.
const QString fineTune = QStringLiteral("lumiere-perso:latest");

// Returns a copy of the first match in list order, or nothing, so callers can test for absence
// instead of handling an end iterator.
std::optional<Mission> firstMissionWithPrompt(const QList<Mission>& missions,
                                              const QString& prompt) {
    const auto found = std::find_if(missions.cbegin(), missions.cend(),
                                    [&](const Mission& m) { return m.prompt == prompt; });
    if (found == missions.cend()) return std::nullopt;
    return *found;
}

std::optional<QString> pick(const QString& current, const QStringList& available,
                            const std::optional<QString>& preferred = std::nullopt) {
    return AgentTurn::pickEscalationModel(current, available, preferred);
}

} // namespace

// Three independent parts run in sequence: recurrences on a separate mission store, changed files
// in the fixture's project, and model choice on plain lists. The server started at the end is left
// running on purpose: remoteToolsAndProcesses calls its tools and then stops it.
QCoro::Task<> WorkspaceChecks::recurrencesReportEscalation(WorkspaceFixture& fx) {
    ProjectManager& pm = fx.pm();
    const QString temp = fx.projectId();

    // Three days and half an hour back: a next date taken from the clock would miss the minute.
    const QDateTime base = QDateTime::currentDateTimeUtc().addSecs(-261000);
    // Calendar days, not seconds: a day is 23 or 25 hours long in a daylight-saving week.
    expect(isCalendarStep(base, Recurrence::next(Recurrence::quotidienne, base), 1),
           QStringLiteral("quotidienne avance d'un jour"));
    expect(isCalendarStep(base, Recurrence::next(Recurrence::hebdomadaire, base), 7),
           QStringLiteral("hebdomadaire avance d'une semaine"));

    MissionQueue q(MissionTestStore::path(), false);
    // This mission is handed to spawnNextOccurrence but not added to the queue. A mission with the
    // same prompt found there afterwards is therefore the new occurrence, not the finished one.
    Mission m =
        Mission::create(temp, QStringLiteral("rapport du matin"), base, Recurrence::quotidienne);
    m.status = Mission::Status::terminee;
    q.spawnNextOccurrence(m);
    const std::optional<Mission> n = firstMissionWithPrompt(q.missions(), m.prompt);
    expect(n.has_value(), QStringLiteral("une mission recurrente se re-programme toute seule"));
    expect(n && n->status == Mission::Status::programmee,
           QStringLiteral("la re-programmation attend son heure"),
           n ? Mission::label(n->status) : nil);
    // The base lies 261000 s back, which is 72.5 hours. One, two or three daily steps still end in
    // the past, the third by half an hour; the fourth is the first to land ahead, about 23.5 hours
    // from now. A single step would fail this check.
    const std::optional<QDateTime> nextDate = n ? n->scheduledFor : std::nullopt;
    expect(nextDate && *nextDate > QDateTime::currentDateTimeUtc(),
           QStringLiteral("l'occurrence suivante est dans le futur, meme apres du retard"),
           nextDate ? nextDate->toLocalTime().toString(Qt::ISODate) : nil);
    expect(n && n->recurrence == Recurrence::quotidienne,
           QStringLiteral("la recurrence est conservee"));
    if (nextDate) {
        // The base is half an hour off the current minute: if it is 10:10 now, the base reads 9:40
        // and the next date must also end in :40, where one built from the clock would end in :10.
        // Comparing just the minute also tolerates a clock change that moves the local hour.
        expect(base.toLocalTime().time().minute() == nextDate->toLocalTime().time().minute(),
               QStringLiteral("l'heure d'origine est conservee (9h reste 9h)"));
    }

    Mission u = Mission::create(temp, QStringLiteral("unique"), std::nullopt, std::nullopt);
    u.status = Mission::Status::terminee;
    // With no new date to look for, the proof is that the queue's size stays the same across the
    // call.
    const qsizetype before = q.missions().size();
    q.spawnNextOccurrence(u);
    expect(q.missions().size() == before,
           QStringLiteral("une mission sans recurrence ne se re-programme pas"));

    // The old record has neither a date nor a recurrence key. Decoding must accept that and leave
    // the recurrence empty rather than reject the list.
    const std::optional<QList<Mission>> old = Mission::decodeList(storeBeforeRecurrences);
    expect(old && !old->isEmpty() && old->first().prompt == QLatin1String("ancienne") &&
               !old->first().recurrence,
           QStringLiteral("les missions enregistrees avant la recurrence se relisent"));
    MissionTestStore::remove();

    (void)pm.writeFile(temp, QStringLiteral("rapport/a.txt"), QStringLiteral("un\n"));
    co_await pm.checkpoint(temp, QStringLiteral("rapport avant"));
    // The head has to be read before the next checkpoint, which moves it. Between the two heads
    // a.txt is rewritten and b.txt is added, so the report must cover both a change and a
    // creation.
    const std::optional<QString> h1 = co_await pm.checkpointHead(temp);
    (void)pm.writeFile(temp, QStringLiteral("rapport/a.txt"), QStringLiteral("deux\n"));
    (void)pm.writeFile(temp, QStringLiteral("rapport/b.txt"), QStringLiteral("nouveau\n"));
    co_await pm.checkpoint(temp, QStringLiteral("rapport apres"));
    const std::optional<QString> h2 = co_await pm.checkpointHead(temp);
    if (h1 && h2) {
        const QStringList changed = co_await pm.changedFiles(temp, *h1, *h2);
        // Compared as a set because the order in which the paths are reported does not matter
        // here.
        const QSet<QString> touched(changed.cbegin(), changed.cend());
        expect(touched ==
                   QSet<QString>{QStringLiteral("rapport/a.txt"), QStringLiteral("rapport/b.txt")},
               QStringLiteral("le rapport liste exactement les fichiers touches"),
               changed.join(QStringLiteral(", ")));
    } else {
        // A missing head is recorded as a failure, so the comparison cannot drop out of the run
        // unnoticed.
        expect(false, QStringLiteral("les instantanes de rapport existent"));
    }
    (void)pm.deleteEntry(temp, QStringLiteral("rapport"));

    const QString local = QStringLiteral("gemma4:12b");
    const QString cloud = QStringLiteral("gemma4:31b-cloud");
    const QString kimi = QStringLiteral("kimi-k3:cloud");
    const QString phi = QStringLiteral("phi3:latest");
    const QString ownModel = QStringLiteral("korvuia-v2:latest");
    // The larger local model comes first and kimi stands before the expected cloud model, so
    // neither list order nor a bigger local model may decide the choice.
    const QStringList l1{QStringLiteral("gemma4:26b"), fineTune, local, ownModel, kimi, cloud, phi};
    const QStringList l2{local, fineTune, ownModel, phi};
    const QStringList l3{local, phi, kimi, cloud};
    const QStringList l4{local, phi};
    expect(pick(local, l1) == cloud,
           QStringLiteral("depuis un local, l'escalade monte direct vers le cloud"));
    // This list holds no cloud model, and the fine-tune must not fill the gap: the answer is
    // empty.
    expect(!pick(local, l2),
           QStringLiteral("jamais un fine-tune personnel sans demande explicite"));
    expect(pick(local, l1, fineTune) == fineTune,
           QStringLiteral("un fine-tune demande explicitement reste possible"));
    expect(pick(local, l3) == cloud, QStringLiteral("sans preference, le cloud est choisi"));
    // A preference wins over the cloud models even when it names a local one, provided that it is
    // in the list.
    expect(pick(local, l3, phi) == phi, QStringLiteral("une preference explicite est respectee"));
    expect(pick(local, l3, QStringLiteral("inexistant:1b")) == cloud,
           QStringLiteral("une preference absente d'Ollama est ignoree"));
    // The failing model is excluded even when it is also the preference, which leaves kimi as the
    // other cloud model of the list.
    expect(pick(cloud, l3, cloud) == kimi, QStringLiteral("jamais le modele qui vient d'echouer"));
    expect(!pick(local, l4), QStringLiteral("aucun modele cloud : pas d'escalade inventee"));

    co_await McpTestServer::start();
}

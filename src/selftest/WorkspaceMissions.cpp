// The mission queue on a file of its own, the open tool on a web address (nothing shown on
// screen), and the images taken out of a history for a model that cannot read them.
#include "agent/AnswerChecks.h"
#include "agent/ToolCatalogue.h"
#include "missions/MissionQueue.h"
#include "selftest/MissionTestStore.h"
#include "selftest/SelfTestGroups.h"
#include "selftest/WorkspaceChecks.h"
#include "selftest/WorkspaceFixture.h"

#include <QFile>
#include <algorithm>

namespace {

using SelfTest::expect;

using SelfTest::nil;
// Runs a mission queue on a store file of its own, calls the open tool on a web address and strips
// images from a short history. missionsOpenImages does this in order: fill the queue, question it,
// read its file, then rewrite that file as a stopped program would have left it and load it into a
// second queue. The file links those steps, so it is deleted before the first and after the last.
// External opening is turned off before the first open call.
const QString webAddress = QStringLiteral("https://www.youtube.com");

// Returns a copy, so the mission can be kept after the list it came from is gone, or nothing when
// no prompt matches.
std::optional<Mission> firstWithPrompt(const QList<Mission>& missions, const QString& prompt) {
    const auto found = std::find_if(missions.cbegin(), missions.cend(),
                                    [&](const Mission& m) { return m.prompt == prompt; });
    if (found == missions.cend()) return std::nullopt;
    return *found;
}

// The name picks the application that is to show the address; without one the call is a plain
// display.
ToolCall openCall(const std::optional<QString>& name) {
    ToolCall call;
    call.tool = QStringLiteral("open");
    call.path = webAddress;
    call.name = name;
    return call;
}

OllamaMessage ollamaMessage(const QString& role, const QString& content,
                            const std::optional<QStringList>& images = std::nullopt) {
    OllamaMessage built(role, content);
    built.images = images;
    return built;
}

} // namespace

QCoro::Task<> WorkspaceChecks::missionsOpenImages(WorkspaceFixture& fx) {
    const QString store = MissionTestStore::path();
    // A file left by an earlier run would add its missions to the queue, and the count of three
    // expected below would be wrong.
    MissionTestStore::remove();
    MissionQueue q(store, false);
    // Each call returns a reason only when it fails, and the next one runs only if there is none,
    // so failure keeps the first reason.
    std::optional<QString> failure = q.enqueue(fx.projectId(), QStringLiteral("premiere"));
    if (!failure) failure = q.enqueue(fx.projectId(), QStringLiteral("seconde"));
    if (!failure)
        failure = q.enqueue(fx.projectId(), QStringLiteral("plus tard"),
                            QDateTime::currentDateTimeUtc().addSecs(3600));
    // The detail is the reason for the failure if there is one, otherwise the number of missions
    // found.
    expect(!failure && q.missions().size() == 3, QStringLiteral("les missions s'empilent"),
           failure.value_or(QString::number(q.missions().size())));

    const std::optional<Mission> first = q.nextDue();
    const std::optional<Mission> again = q.nextDue();
    expect(first && first->prompt == QLatin1String("premiere"),
           QStringLiteral("la plus ancienne passe en premier"), again ? again->prompt : nil);

    // Dated 3600 seconds ahead when it was queued, so it is not due while these checks run.
    const std::optional<Mission> later = firstWithPrompt(q.missions(), QStringLiteral("plus tard"));
    expect(later && later->status == Mission::Status::programmee,
           QStringLiteral("une mission datee attend son heure"));

    const std::optional<Mission> due = q.nextDue();
    // Having nothing due passes as well; the check fails only if the future mission itself is
    // chosen.
    expect(!due || due->prompt != QLatin1String("plus tard"),
           QStringLiteral("une mission future n'est jamais choisie"));

    // Reads the file directly instead of asking the queue, which would answer from memory. An
    // unreadable or undecodable file counts as 0, with "nil" as detail.
    QFile file(store);
    std::optional<QList<Mission>> onDisk;
    if (file.open(QIODevice::ReadOnly)) onDisk = Mission::decodeList(file.readAll());
    file.close();
    const qsizetype stored = onDisk ? onDisk->size() : 0;
    expect(stored == 3, QStringLiteral("la file survit sur le disque"),
           onDisk ? QString::number(stored) : nil);

    // As if the program had stopped while "premiere" ran.
    QList<Mission> crashed = onDisk.value_or(QList<Mission>());
    const auto running = std::find_if(crashed.begin(), crashed.end(), [](const Mission& m) {
        return m.prompt == QLatin1String("premiere");
    });
    // Only this mission is altered, so the file otherwise stays as the queue wrote it.
    if (running != crashed.end()) running->status = Mission::Status::enCours;
    // Truncate clears the old text; a shorter new list would otherwise leave the end of the old
    // one behind it.
    if (file.open(QIODevice::WriteOnly | QIODevice::Truncate))
        file.write(Mission::encodeList(crashed));
    // Closing writes out what is still buffered, and the second queue below has to read the
    // complete file.
    file.close();
    {
        // A new queue has to load the edited file, since q was filled before the edit. The block
        // ends its life before the store is removed.
        const MissionQueue restarted(store, false);
        const std::optional<Mission> resumed =
            firstWithPrompt(restarted.missions(), QStringLiteral("premiere"));
        expect(resumed && resumed->status == Mission::Status::interrompue,
               QStringLiteral("une mission en cours au crash est marquee interrompue"));
    }

    MissionTestStore::remove();
    // Stays on for the rest of the run: no check may open anything on the user's screen.
    suppressExternalOpen = true;
    const ToolResult shown = co_await fx.call(openCall(std::nullopt));
    expect(!shown.isError && shown.output.contains(QLatin1String("l'ecran de l'utilisateur")),
           QStringLiteral("open sur une URL est un affichage pour l'utilisateur"), shown.output);
    // The same address with only the application added, so "Firefox" in the output has to come
    // from the name.
    const ToolResult named = co_await fx.call(openCall(QStringLiteral("Firefox")));
    expect(!named.isError && named.output.contains(QLatin1String("Firefox")),
           QStringLiteral("open peut viser une app precise"), named.output);

    // Three cases: a text with one image, a text without any, and two images with no text at all.
    const QList<OllamaMessage> s = stripImages({
        ollamaMessage(QStringLiteral("user"), QStringLiteral("Regarde ceci"), QStringList{"QUJD"}),
        ollamaMessage(QStringLiteral("assistant"), QStringLiteral("Bien recu")),
        ollamaMessage(QStringLiteral("user"), QString(), QStringList{"QUJD", "REVG"}),
    });
    // Absent images and an empty list both count as none.
    expect(std::none_of(s.cbegin(), s.cend(),
                        [](const OllamaMessage& m) { return m.images && !m.images->isEmpty(); }),
           QStringLiteral("toutes les images sont retirees"));
    // value() falls back to a blank message when the list is too short, so a lost message fails
    // the check instead of reading out of range.
    const QString firstContent = s.value(0, OllamaMessage({}, {})).content;
    expect(firstContent.contains(QLatin1String("Regarde ceci")) &&
               firstContent.contains(QLatin1String("ne lit pas les images")),
           QStringLiteral("le texte est conserve et la note ajoutee"), firstContent);
    // The comparison is exact here, because the note about images may not be added to a message
    // that had none.
    expect(s.size() > 1 && s[1].content == QLatin1String("Bien recu"),
           QStringLiteral("un message sans image est intact"));
    // The message had no text of its own, so the note is what tells the model that 2 images were
    // there.
    const QString thirdContent = s.value(2, OllamaMessage({}, {})).content;
    expect(thirdContent.contains(QLatin1String("2 image(s)")),
           QStringLiteral("le nombre d'images est indique"), thirdContent);
}

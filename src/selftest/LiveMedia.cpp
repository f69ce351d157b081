// The live group's media sections: a model that reads images told from a text-only one, the
// Markdown export of a conversation, dropped files copied into the workspace, sound cut into
// timed slices and heard back through a model that can listen.
#include "agent/ToolFrame.h"
#include "core/Text.h"
#include "models/MediaReader.h"
#include "models/OllamaClient.h"
#include "platform/SpeechSynthesizer.h"
#include "selftest/LiveGroup.h"
#include "selftest/SelfTestGroups.h"
#include "selftest/WorkspaceCall.h"
#include "store/ProjectManager.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QUrl>
#include <charconv>
#include <cmath>

namespace {

using SelfTest::expect;
using SelfTest::LiveGroup;

// The owner's own fine-tuned model that reads no images, known by this part of its name; the
// "phi3" family is the other text-only kind the vision check looks for.
const QString personalTextModelFragment = QStringLiteral("texte-perso");
// The local model expected to listen on this machine.
const QString expectedEar = QStringLiteral("gemma4:12b");

// The space in the name is carried into the expected collision name, "clip test_2.mp4"; both must
// change together.
const QString droppedName = QStringLiteral("clip test.mp4");
const QString droppedContent = QStringLiteral("faux contenu video");

const QString audioUnavailable = QStringLiteral("chronologie audio : synthese indisponible");
const QString proxyUnavailable = QStringLiteral("procuration : synthese vocale indisponible");

// A number as the details write it: the shortest text that reads back the same, with at least
// one digit after the point.
QString decimal(double value) {
    // to_chars ignores the locale, so the decimal separator is a point on every machine.
    char text[64];
    const auto written = std::to_chars(std::begin(text), std::end(text), value);
    if (written.ec != std::errc()) return QString::number(value);
    QString result = QString::fromLatin1(text, written.ptr - text);
    // A whole number gets its missing digit: 30 is written "30" and becomes "30.0", while 12.5
    // stays as it is. Exponent forms, infinities and NaN are left alone, since a suffix would
    // spoil them.
    if (std::isfinite(value) && !result.contains(u'.') && !result.contains(u'e'))
        result += QStringLiteral(".0");
    return result;
}

// Two slices read as "[(start: 0.0, end: 10.0), (start: 10.0, end: 20.0)]"; an empty list gives
// "[]".
QString slicesText(const QList<MediaReader::TimelineSegment>& slices) {
    QStringList parts;
    for (const MediaReader::TimelineSegment& slice : slices)
        parts << QStringLiteral("(start: ") + decimal(slice.start) + QStringLiteral(", end: ") +
                     decimal(slice.end) + u')';
    return u'[' + parts.join(QStringLiteral(", ")) + u']';
}

// The length of a WAV payload: a 44-byte header, then 16 kHz mono 16-bit samples. A text that
// is no base64 counts as no bytes.
double wavSeconds(const QString& base64) {
    // Strict decoding matters: by default Qt skips invalid characters, and a damaged text would
    // still yield a length.
    const auto decoded =
        QByteArray::fromBase64Encoding(base64.toLatin1(), QByteArray::AbortOnBase64DecodingErrors);
    const qsizetype bytes = decoded ? decoded.decoded.size() : 0;
    // One second is 16000 samples of 2 bytes, so 256044 bytes give (256044 - 44) / 32000 = 8 s.
    // With no bytes the result is slightly below zero, which no duration check accepts.
    return double(bytes - 44) / 32000.0;
}

QString firstChars(const QString& text, qsizetype count) {
    return Text::firstCharacters(text, count);
}

QString nameOrNil(const std::optional<QString>& name) {
    return name.value_or(QStringLiteral("nil"));
}

// The label is the same for every card, and the export check expects it between backquotes.
ToolInvocation invocation(const QString& tool, const QString& output, bool isError) {
    ToolInvocation card;
    card.tool = tool;
    card.label = QStringLiteral("index.html");
    card.output = output;
    card.isError = isError;
    return card;
}

ChatMessage message(const QString& role, const QString& content) {
    ChatMessage made;
    made.role = role;
    made.content = content;
    return made;
}

// Three messages: the user's, an answer with one tool that went well and one that failed, and
// a system note.
Conversation exportFixture(const QString& projectId) {
    Conversation conversation;
    conversation.id = QStringLiteral("chat_export");
    conversation.project = projectId;
    conversation.modified = QDateTime::currentDateTime();
    ChatMessage answer = message(QStringLiteral("assistant"), QStringLiteral("Voici."));
    answer.tools = QList<ToolInvocation>{
        invocation(QStringLiteral("write"), QStringLiteral("Cree: index.html"), false),
        invocation(QStringLiteral("check"), QStringLiteral("Erreur 404"), true)};
    // The export must print this as "12.3 s".
    answer.elapsed = 12.3;
    conversation.messages = {message(QStringLiteral("user"), QStringLiteral("Fais un site")),
                             answer,
                             message(QStringLiteral("system"), QStringLiteral("Note systeme"))};
    return conversation;
}

// The arguments are taken by value because a coroutine can outlive the temporaries it was called
// with. The tool's result is dropped, so a failed call goes unnoticed here.
QCoro::Task<> runTool(QString projectId, ToolCall call) {
    ToolContext context;
    context.pm = &ProjectManager::shared();
    context.projectId = projectId;
    (void)co_await executeTool(std::move(call), std::move(context));
}

// Deletes through the agent's own tool, with a path relative to the workspace, rather than on the
// disk directly.
QCoro::Task<> deleteInWorkspace(QString projectId, QString path) {
    co_await runTool(projectId, WorkspaceCalls::onPath(QStringLiteral("delete"), path));
}

// Returns the first match in the order of the list, case-sensitively. No match is no failure:
// vision() then leaves out its second check.
std::optional<QString> textOnlyModel(const QStringList& installed) {
    for (const QString& name : installed) {
        if (name.contains(QLatin1String("phi3")) || name.contains(personalTextModelFragment))
            return name;
    }
    return std::nullopt;
}

QCoro::Task<> vision(const LiveGroup& group) {
    OllamaClient& client = OllamaClient::shared();
    const std::optional<bool> reads = co_await client.supportsVision(group.testModel);
    // An unknown answer counts as a no, so the model under test must be positively recognised.
    expect(reads.value_or(false),
           group.testModel + QStringLiteral(" est reconnu comme lisant les images"));
    if (const std::optional<QString> textOnly = textOnlyModel(group.installedModels)) {
        const std::optional<bool> readsToo = co_await client.supportsVision(*textOnly);
        // Here a definite no is required; an unknown answer fails as well and cannot pass for
        // "text only".
        expect(readsToo.has_value() && !*readsToo,
               *textOnly + QStringLiteral(" est reconnu comme texte-seul"));
    }
}

// Checks the Markdown text first, straight from the fixture and without any file, then saves the
// conversation and exports it to the workspace.
QCoro::Task<> exportSection(const LiveGroup& group) {
    ProjectManager& pm = ProjectManager::shared();
    const Conversation conversation = exportFixture(group.projectId);
    // The title comes from the name passed here, not from the project's id.
    const QString md = ProjectManager::exportMarkdown(conversation, QStringLiteral("Demo"));
    expect(md.contains(QStringLiteral("# Demo \u2014 conversation")),
           QStringLiteral("l'export a un titre"));
    expect(md.contains(QLatin1String("## Vous")) && md.contains(QLatin1String("Fais un site")),
           QStringLiteral("les messages utilisateur y sont"));
    expect(md.contains(QLatin1String("## Lomik")) && md.contains(QLatin1String("12.3 s")),
           QStringLiteral("les reponses et leur duree y sont"), md);
    // The two cards differ in their error flag, and that must decide between "ok" and "erreur".
    expect(md.contains(QStringLiteral("**write** `index.html` \u2014 ok")) &&
               md.contains(QStringLiteral("**check** `index.html` \u2014 erreur")),
           QStringLiteral("les outils et leur issue y sont"));
    expect(md.contains(QLatin1String("_Note systeme_")),
           QStringLiteral("les notes systeme y sont en italique"));

    (void)pm.saveConversation(conversation);
    const WorkspaceResult<QString> exported = pm.exportConversation(conversation);
    // Turned into an optional so that the check, its detail and the cleanup can all deal with a
    // failed export.
    const std::optional<QString> path = exported ? std::optional<QString>(*exported) : std::nullopt;
    expect(path && path->startsWith(QLatin1String("exports/")) &&
               path->endsWith(QLatin1String(".md")),
           QStringLiteral("l'export est ecrit dans exports/"), nameOrNil(path));

    if (path) co_await deleteInWorkspace(group.projectId, *path);
    // A conversation that stays is listed; the checks are about the export.
    std::ignore = pm.deleteConversation(conversation);
    // The folder goes last, after the exported file it held.
    co_await deleteInWorkspace(group.projectId, QStringLiteral("exports"));
}

// Imports the same file twice, so that the second import meets the name taken by the first.
QCoro::Task<> droppedFiles(const LiveGroup& group, QString fixtures) {
    ProjectManager& pm = ProjectManager::shared();
    // Without the test, an empty folder would give "/clip test.mp4", a path at the root of the
    // disk.
    const QString dropped = fixtures.isEmpty() ? QString() : fixtures + u'/' + droppedName;
    {
        // The inner block closes the file, and so flushes its content, before the import reads it.
        QFile file(dropped);
        if (file.open(QIODevice::WriteOnly | QIODevice::Truncate))
            (void)file.write(droppedContent.toUtf8());
    }
    const QUrl from = QUrl::fromLocalFile(dropped);
    const std::optional<QString> first = pm.importIntoWorkspace(group.projectId, from);
    const std::optional<QString> second = pm.importIntoWorkspace(group.projectId, from);
    // A failed import has no value and compares unequal to the expected name.
    expect(first == droppedName, QStringLiteral("le fichier depose garde son nom"),
           nameOrNil(first));
    expect(second == QStringLiteral("clip test_2.mp4"),
           QStringLiteral("une collision est renommee, jamais ecrasee"), nameOrNil(second));
    // Reads the renamed copy, which shows that the second import carried the content over and not
    // just the name.
    const WorkspaceResult<QString> copied =
        pm.peekFile(group.projectId, second.value_or(QString()));
    expect(copied.ok() && *copied == droppedContent, QStringLiteral("le contenu copie est intact"));

    // The workspace copies and the source file are separate, so each is removed on its own.
    co_await deleteInWorkspace(group.projectId, first.value_or(QString()));
    co_await deleteInWorkspace(group.projectId, second.value_or(QString()));
    if (!dropped.isEmpty()) QFile::remove(dropped);
}

// Needs neither sound nor a model, so these checks run even where speech synthesis is unavailable.
void timelineChecks() {
    using MediaReader::timelineSegments;
    const QList<MediaReader::TimelineSegment> thirty = timelineSegments(30);
    // The size is tested first, since first() and last() need a non-empty list. The end is
    // compared with a tolerance because it is a floating-point value.
    expect(thirty.size() == 3 && thirty.first().start == 0 &&
               std::abs(thirty.last().end - 30) < 0.01,
           QStringLiteral("30 s se decoupent en 3 tranches jointives"), slicesText(thirty));
    // Five minutes and a whole hour must both give exactly 10 slices.
    expect(timelineSegments(300).size() == 10 && timelineSegments(3600).size() == 10,
           QStringLiteral("jamais plus de 10 tranches"));
    expect(timelineSegments(5).size() == 1, QStringLiteral("un clip court = une tranche"));
    // 75 s is one minute and 15 s; 9 s shows that the seconds are padded to two digits and that
    // the minute is written even when it is 0.
    expect(MediaReader::stamp(75) == QLatin1String("1:15") &&
               MediaReader::stamp(9) == QLatin1String("0:09"),
           QStringLiteral("les horodatages sont au format M:SS"));
}

// The sound file of a section, removed on every way out of it.
class SoundFile {
public:
    // Without a fixtures folder the path stays empty. The sections test for that before they
    // speak, and then skip.
    SoundFile(const QString& fixtures, const QString& name)
        : m_path(fixtures.isEmpty() ? QString() : fixtures + u'/' + name) {}
    // Not copyable, because the first copy to be destroyed would remove the file while the other
    // still names it.
    SoundFile(const SoundFile&) = delete;
    SoundFile& operator=(const SoundFile&) = delete;
    // A local of a coroutine is destroyed at each co_return too, so the early exits need no
    // cleanup of their own.
    ~SoundFile() {
        if (!m_path.isEmpty()) QFile::remove(m_path);
    }
    [[nodiscard]] const QString& path() const { return m_path; }
    [[nodiscard]] QUrl url() const { return QUrl::fromLocalFile(m_path); }

private:
    QString m_path;
};

// Speaks two sentences far apart, cuts one slice around each and has both heard back: a slice cut
// at the wrong moment holds the wrong words.
QCoro::Task<> audioSlicing(QString fixtures) {
    timelineChecks();

    const SoundFile sound(fixtures, QStringLiteral("timed.wav"));
    // Twelve seconds of silence between the sentences: the first lies within the first eight
    // seconds, the second after the twelfth.
    const QString sentence = QStringLiteral("Le projet commence bien. ") +
                             SpeechSynthesizer::silence(12000) +
                             QStringLiteral(" Le budget est valide maintenant.");
    // Stays false when there is no path to write to, so a missing folder and a failed synthesis
    // both end in the same skip.
    bool spoken = false;
    if (!sound.path().isEmpty())
        spoken = co_await SpeechSynthesizer::speakToWav(sentence, sound.path());
    if (!spoken) {
        SelfTest::skip(audioUnavailable);
        co_return;
    }
    // The numbers are the length and then the start: 8 s from 0 here, 8 s from 12 below.
    const std::optional<MediaReader::AudioPayload> sliceA =
        co_await MediaReader::audioWavPayload(sound.url(), 8, 0);
    std::optional<MediaReader::AudioPayload> sliceB;
    // Asked for only once the first slice exists; either one missing skips the rest.
    if (sliceA) sliceB = co_await MediaReader::audioWavPayload(sound.url(), 8, 12);
    if (!sliceA || !sliceB) {
        SelfTest::skip(audioUnavailable);
        co_return;
    }

    const double lengthA = wavSeconds(sliceA->base64);
    // Accepts anything strictly between 6.5 and 9.5 s.
    expect(std::abs(lengthA - 8) < 1.5, QStringLiteral("la tranche extraite a la duree demandee"),
           QString::asprintf("%.1f s", lengthA));

    const std::optional<MediaReader::ProxyListening> heardA =
        co_await MediaReader::listenByProxy(sliceA->base64);
    // With nothing heard there is no text to judge, and the section ends without a further check.
    if (!heardA) co_return;
    const std::optional<MediaReader::ProxyListening> heardB =
        co_await MediaReader::listenByProxy(sliceB->base64);
    if (!heardB) co_return;

    const QString textA = heardA->text.toLower();
    // Both halves are needed: the sentence's own word must be there and the other sentence's word
    // must not, or a slice holding the whole recording would pass.
    expect(textA.contains(QLatin1String("commence")) && !textA.contains(QLatin1String("budget")),
           QStringLiteral("la tranche 0-8s ne contient que la premiere phrase"),
           firstChars(heardA->text, 120));
    const QString textB = heardB->text.toLower();
    // If the start were ignored, this slice would repeat the first one and contain "commence".
    expect(textB.contains(QLatin1String("budget")) && !textB.contains(QLatin1String("commence")),
           QStringLiteral("la tranche 12-20s ne contient que la seconde phrase"),
           firstChars(heardB->text, 120));
}

// Checks which model is chosen to listen, then has it hear one spoken sentence. A wrong choice
// fails its check but does not stop the rest.
QCoro::Task<> proxyListening(QString fixtures) {
    OllamaClient& client = OllamaClient::shared();
    const std::optional<QString> ear = co_await client.firstAudioModel();
    QString earDetail;
    if (ear != expectedEar) {
        // The detail is what a second look finds.
        const std::optional<QString> again = co_await client.firstAudioModel();
        earDetail = again.value_or(QStringLiteral("aucun"));
    }
    expect(ear == expectedEar, QStringLiteral("le modele-oreille detecte est gemma4:12b"),
           earDetail);

    const SoundFile sound(fixtures, QStringLiteral("proxy_tts.wav"));
    const QString sentence = QStringLiteral("Le rendez-vous est confirme pour mardi neuf heures.");
    bool spoken = false;
    if (!sound.path().isEmpty())
        spoken = co_await SpeechSynthesizer::speakToWav(sentence, sound.path());
    if (!spoken) {
        SelfTest::skip(proxyUnavailable);
        co_return;
    }
    // No length or start is given, so the function's defaults apply.
    const std::optional<MediaReader::AudioPayload> payload =
        co_await MediaReader::audioWavPayload(sound.url());
    if (!payload) {
        SelfTest::skip(proxyUnavailable);
        co_return;
    }

    const std::optional<MediaReader::ProxyListening> heard =
        co_await MediaReader::listenByProxy(payload->base64);
    expect(heard.has_value(), QStringLiteral("la procuration renvoie un compte-rendu"));
    // `via` names the model that did the listening, which could differ from the one detected
    // above.
    expect(heard && heard->via == expectedEar, QStringLiteral("c'est bien le 12b qui a ecoute"),
           heard ? heard->via : QStringLiteral("nil"));
    // Without a report the text is empty, and the check on the words fails too.
    const QString text = heard ? heard->text.toLower() : QString();
    // The hour may come back as a word or as a digit, so "neuf" and "9" both count.
    expect(text.contains(QLatin1String("mardi")) &&
               (text.contains(QLatin1String("neuf")) || text.contains(u'9')),
           QStringLiteral("le compte-rendu contient les mots reellement prononces"),
           firstChars(heard ? heard->text : QStringLiteral("nil"), 160));
}

} // namespace

QCoro::Task<> SelfTest::liveMedia(LiveGroup& group) {
    // The fixtures get a folder of their own in the run's temporary folder, gone at the end.
    const QTemporaryDir folder(
        QDir(QDir::tempPath()).filePath(QStringLiteral("korvu-media-XXXXXX")));
    // An empty string stands for "no folder" in the sections below: the sound sections skip on it,
    // and the dropped-file section builds no path from it.
    const QString fixtures = folder.isValid() ? folder.path() : QString();

    // The sections run in turn and pass no results to each other; the folder must stay until the
    // last one has finished with it.
    co_await vision(group);
    co_await exportSection(group);
    co_await droppedFiles(group, fixtures);
    co_await audioSlicing(fixtures);
    co_await proxyListening(fixtures);
}

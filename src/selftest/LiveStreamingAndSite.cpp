/*
 * Drives two live scenarios one after the other and reports each finding through expect. The first
 * streams two short prompts straight from the client, then feeds hand-made statistics to their
 * explanation. The second sends one agent turn that must build a small site, then judges it from
 * the workspace, the messages and the tool calls they carry. The turn is awaited before anything
 * is read, so these checks look at a settled state. The site's engine and conversation identifier
 * are left in the group, where they outlast this code.
 */
#include "engine/ChatViewModel.h"
#include "models/HttpClientError.h"
#include "models/OllamaClient.h"
#include "models/OllamaError.h"
#include "selftest/LiveGroup.h"
#include "selftest/LiveText.h"
#include "selftest/LiveWait.h"
#include "selftest/SelfTestGroups.h"
#include "store/ProjectManager.h"

#include <QSet>
#include <algorithm>

namespace {

using SelfTest::expect;

const QString streamingPrompt =
    QStringLiteral("Repond exactement ceci et rien d'autre : ete deja ecrit a Noel");
const QString stopReasonPrompt = QStringLiteral("Dis juste : ok");
const QString sitePrompt = QStringLiteral(
    "Cree un petit site vitrine : un dossier src, index.html avec un titre et deux cartes, et "
    "style.css. Puis verifie que les fichiers existent.");

// Fifteen minutes for the whole agent turn, model time and tool calls included; past it
// sendAndWait stops the turn.
constexpr std::chrono::seconds siteTurnLimit{900};
constexpr int outlineLimit = 120;
// Compared strictly with the size of a QString, which counts UTF-16 units: 200 fails, 201 passes.
constexpr qsizetype pageThreshold = 200;
constexpr qsizetype excerptLength = 60;

QList<OllamaMessage> oneUserMessage(const QString& prompt) {
    QList<OllamaMessage> messages;
    messages.append(OllamaMessage(QStringLiteral("user"), prompt));
    return messages;
}

// Fills in statistics by hand, so that explanation() can be checked on exact cases whatever the
// model answers.
StreamStats statsOf(const char* reason, qint64 generated, qint64 promptTokens) {
    StreamStats stats;
    stats.reason = QString::fromLatin1(reason);
    stats.generated = generated;
    stats.promptTokens = promptTokens;
    return stats;
}

// The task keeps a reference to the group across its suspensions, so the caller must keep the
// group alive until it ends.
QCoro::Task<> streaming(const SelfTest::LiveGroup& group) {
    OllamaClient& client = OllamaClient::shared();
    QString text;
    try {
        QCoro::AsyncGenerator<StreamChunk> stream =
            client.chatStream(group.testModel, oneUserMessage(streamingPrompt), 40, 0);
        // Chunks of other kinds are passed over. Tokens received before an error stay in the text,
        // so the checks below still judge what did arrive.
        for (auto it = co_await stream.begin(); it != stream.end(); co_await ++it)
            if ((*it).kind == StreamChunk::Kind::token) text += (*it).text;
    } catch (const OllamaError& error) {
        expect(false, QStringLiteral("streaming sans erreur"), error.description());
    } catch (const HttpClientError& error) {
        expect(false, QStringLiteral("streaming sans erreur"), error.description());
    }
    expect(!text.isEmpty(), QStringLiteral("le streaming renvoie du texte"), text);
    // U+FFFD is what a decoder puts in place of bytes it cannot read. An "é" is the two bytes C3
    // A9; decoded apart, as when they come in separate network reads, they would leave that mark
    // here.
    expect(!text.contains(QChar(0xFFFD)),
           QStringLiteral("aucun caractere de remplacement (accents intacts)"), text);

    // Only the statistics of the last end line count; an error of this stream is not a check.
    std::optional<StreamStats> kept;
    try {
        QCoro::AsyncGenerator<StreamChunk> stream =
            client.chatStream(group.testModel, oneUserMessage(stopReasonPrompt), 20, 0);
        for (auto it = co_await stream.begin(); it != stream.end(); co_await ++it)
            if ((*it).kind == StreamChunk::Kind::done) kept = (*it).stats;
    } catch (const OllamaError&) {
    } catch (const HttpClientError&) {
    }
    // When the stream failed or sent no end line, nothing is kept and this check and the three
    // after it fail together.
    expect(kept.has_value(), QStringLiteral("la raison d'arret est remontee"));
    expect(kept && kept->reason, QStringLiteral("done_reason est renseigne"),
           kept && kept->reason ? *kept->reason : QStringLiteral("nil"));
    // The detail shows -1 when no statistics came, which tells that case from a count of 0 that
    // did come.
    expect(kept && kept->generated > 0, QStringLiteral("le nombre de tokens generes est connu"),
           QString::number(kept ? kept->generated : -1));
    expect(kept && kept->promptTokens > 0, QStringLiteral("la taille du contexte est connue"),
           QString::number(kept ? kept->promptTokens : -1));

    // Three made-up endings follow: "length" after 4096 tokens must mention the limit, "stop" with
    // 0 tokens must say that nothing was generated, and "stop" with 50 must give no explanation.
    const std::optional<QString> limit = statsOf("length", 4096, 0).explanation();
    expect(limit && limit->contains(QStringLiteral("limite")),
           QStringLiteral("une limite de tokens est expliquee clairement"));
    const std::optional<QString> empty = statsOf("stop", 0, 900).explanation();
    expect(empty && (empty->contains(QStringLiteral("aucun")) ||
                     empty->contains(QStringLiteral("sans generer"))),
           QStringLiteral("une reponse a zero token est expliquee"),
           empty.value_or(QStringLiteral("nil")));
    expect(!statsOf("stop", 50, 0).explanation(),
           QStringLiteral("une generation normale ne declenche aucun avertissement"));
}

// Flattens the calls in message order, so the plans picked from them later also stand in the order
// of the conversation. Messages without a tool list add nothing.
QList<ToolInvocation> invocationsOf(const QList<ChatMessage>& messages) {
    QList<ToolInvocation> found;
    for (const ChatMessage& message : messages)
        if (message.tools) found.append(*message.tools);
    return found;
}

// Judges only the first page the glob answers; further pages are not read.
QCoro::Task<> sitePage(const QString& projectId) {
    ProjectManager& pm = ProjectManager::shared();
    const QStringList pages = co_await pm.glob(projectId, QStringLiteral("*.html"));
    // No match is turned into a failed result, so that it shares the branch of an unreadable page
    // and first() is never called on an empty list. The detail tells them apart: [] means that no
    // page was found.
    const WorkspaceResult<QString> page = pages.isEmpty()
                                              ? WorkspaceResult<QString>::systemFailure(QString())
                                              : pm.readFile(projectId, pages.first());
    if (!page.ok()) {
        expect(false, QStringLiteral("la page HTML est relisible"),
               SelfTest::LiveText::listForm(pages));
        co_return;
    }
    const qsizetype size = page->size();
    expect(size > pageThreshold, QStringLiteral("la page a un contenu reel (%1 octets)").arg(size));
    expect(!page->toUpper().contains(QStringLiteral("TODO")),
           QStringLiteral("aucun TODO laisse dans la page"));
}

QCoro::Task<> siteTurn(SelfTest::LiveGroup& group) {
    ProjectManager& pm = ProjectManager::shared();
    const std::optional<Project> project = pm.project(group.projectId);
    // Engine and conversation are stored in the group before the first suspension, so they can be
    // reached there while the turn is still running.
    group.siteEngine = ChatViewModel::create();
    const Conversation conversation = pm.createConversation(group.projectId);
    group.siteConversationId = conversation.id;
    // Set before the sending, because nobody is there to answer an approval during the run.
    group.siteEngine->setAutoApprove(true);
    // An unknown project is replaced by an empty one rather than ending the run here; the checks
    // below then report what is missing.
    const SelfTest::TurnWait wait = co_await SelfTest::sendAndWait(
        group.siteEngine, sitePrompt, project.value_or(Project()), conversation.id, siteTurnLimit);
    expect(wait.started, QStringLiteral("la boucle agent demarre"));
    // Fails only when the deadline found the engine still streaming. A turn that never started
    // passes here and is reported by the check before.
    expect(!wait.streaming, QStringLiteral("la boucle agent se termine"));

    const QList<ChatMessage> messages = group.siteEngine->messages();
    // A message may have no tool list or an empty one; neither counts as a call. The detail gives
    // the first 60 characters of each message, to show what the agent said instead.
    expect(std::any_of(messages.begin(), messages.end(),
                       [](const ChatMessage& message) {
                           return message.tools && !message.tools->isEmpty();
                       }),
           QStringLiteral("l'agent a appele au moins un outil"),
           SelfTest::LiveText::messageExcerpts(messages, excerptLength));

    const QString outline = pm.workspaceOutline(group.projectId, outlineLimit);
    // Compared with the exact text that stands for an empty workspace, so the two must change
    // together.
    expect(outline != QStringLiteral("(workspace vide)"),
           QStringLiteral("des fichiers ont ete crees"), outline);
    expect(outline.contains(QStringLiteral(".html")), QStringLiteral("une page HTML a ete creee"),
           outline);
    expect(outline.contains(QStringLiteral(".css")),
           QStringLiteral("une feuille de style a ete creee"), outline);
    co_await sitePage(group.projectId);

    const QList<ToolInvocation> invocations = invocationsOf(messages);
    // A set, since the check is on different tools: five calls of the same tool count as one.
    QSet<QString> toolSet;
    for (const ToolInvocation& invocation : invocations)
        toolSet.insert(invocation.tool);
    QStringList tools(toolSet.begin(), toolSet.end());
    // The order of a QSet can change from run to run; sorting keeps the printed line comparable.
    std::sort(tools.begin(), tools.end());
    SelfTest::printLine(QStringLiteral("  (outils utilises: ") +
                        SelfTest::oneLine(tools.join(QStringLiteral(", "))) + QStringLiteral(")"));
    expect(tools.size() > 1, QStringLiteral("l'agent enchaine plusieurs outils"),
           SelfTest::LiveText::listForm(tools));

    // A plan call without steps is left out, both as proof of planning and from the range check
    // below, which reads the steps.
    QList<ToolInvocation> plans;
    for (const ToolInvocation& invocation : invocations)
        if (invocation.tool == u"plan" && invocation.steps && !invocation.steps->isEmpty())
            plans.append(invocation);
    expect(!plans.isEmpty(), QStringLiteral("l'agent pose un plan sur une tache multi-etapes"),
           QStringLiteral("outils: ") + SelfTest::LiveText::listForm(tools));
    bool coherent = true;
    QStringList currentSteps;
    for (const ToolInvocation& plan : plans) {
        // A plan without a current step counts as 0, which is out of range. With three steps, 1 to
        // 4 are accepted, while 0 and 5 make the check fail.
        const int current = plan.currentStep.value_or(0);
        currentSteps.append(QString::number(current));
        // A finished plan stands one past its last step.
        coherent = coherent && current >= 1 && current <= plan.steps->size() + 1;
    }
    // Without any plan this holds trivially, with an empty detail; the check on plans above has
    // then already failed.
    expect(coherent, QStringLiteral("chaque plan valide a une etape courante coherente"),
           currentSteps.join(QStringLiteral(", ")));
    // The test for an empty list must come first, as last() may not be called on one.
    expect(!messages.isEmpty() && messages.last().role == u"assistant",
           QStringLiteral("la conversation se termine sur une reponse de l'agent"));
}

} // namespace

// Strictly in sequence: the agent turn starts only once both direct streams are over.
QCoro::Task<> SelfTest::liveStreamingAndSite(LiveGroup& group) {
    co_await streaming(group);
    co_await siteTurn(group);
}

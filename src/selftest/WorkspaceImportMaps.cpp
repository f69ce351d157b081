// Import maps, pages that need the preview server, the proposed entry page, the "open"
// refusals, the workspace outline, a conversation saved and read back, the offer to continue,
// and the splitting of Markdown into blocks. The group ends here.
#include "backends/web/ImportMapCheck.h"
#include "engine/ChatViewModel.h"
#include "engine/TranscriptModel.h"
#include "platform/PreviewServer.h"
#include "selftest/SelfTestGroups.h"
#include "selftest/WorkspaceChecks.h"
#include "selftest/WorkspaceFixture.h"
#include "store/ProjectManager.h"
#include "ui/main/transcript/Markdown.h"

#include <QCoroNetworkReply>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <memory>

using SelfTest::expect;

namespace {

// Writes small pages and files into the fixture's project through tool calls, then asks the
// project manager, the import-map check, the chat view model and the Markdown parser for their
// verdict and hands each answer to expect. Control enters at importMapsAndEnd, which awaits
// importMaps first and then runs its own steps in sequence. The steps share one workspace and
// change it as they go, so their order matters: the entry-page checks, for example, count on the
// web folder having been deleted. Checks that need the CDN are reported as skipped when it does
// not answer, while the steps that write files run either way.
const QString cdnPackage = QStringLiteral("https://cdn.jsdelivr.net/npm/three@0.160.0/");

// Loads three.js from the CDN; the addons entry points to a folder the package does not have.
QString threePage() {
    // In an import map a key ending in a slash matches as a prefix. The import of
    // three/addons/controls/OrbitControls.js in three.js therefore resolves to
    // examples/js/modules/controls/OrbitControls.js under cdnPackage, while the plain "three" key
    // resolves to build/three.module.js.
    return QStringLiteral("<!DOCTYPE html><html><head><title>3D</title>"
                          "<script type=\"importmap\">{\"imports\":{\"three\":\"") +
           cdnPackage + QStringLiteral("build/three.module.js\",\"three/addons/\":\"") +
           cdnPackage +
           QStringLiteral("examples/js/modules/\"}}</script></head><body>"
                          "<script type=\"module\" src=\"three.js\"></script></body></html>");
}

// Leaving content out keeps it empty as an optional, so a delete, mkdir or open call stays
// distinct from a write of an empty text.
ToolCall fileToolCall(const QString& tool, const QString& path,
                      const std::optional<QString>& content = std::nullopt) {
    ToolCall call;
    call.tool = tool;
    call.path = path;
    call.content = content;
    return call;
}

// The texts as a bracketed list of quoted texts.
QString quotedList(const QStringList& texts) {
    // An empty list gives [] and the texts a and b give ["a", "b"]. Quotes inside a text are not
    // escaped, as the result serves as detail for a reader and is not parsed again.
    QStringList quoted;
    for (const QString& text : texts)
        quoted.append(QLatin1Char('"') + text + QLatin1Char('"'));
    return QLatin1Char('[') + quoted.join(QStringLiteral(", ")) + QLatin1Char(']');
}

// Both words must stand in the same problem. A 404 in one text and "addons" in another do not
// count, which ties the error to the entry it concerns.
bool anyContainsBoth(const QStringList& problems, const QString& first, const QString& second) {
    for (const QString& problem : problems)
        if (problem.contains(first) && problem.contains(second)) return true;
    return false;
}

// Whether the CDN answers at all: without the network the import-map checks cannot run.
QCoro::Task<bool> cdnAnswers() {
    // Declared before the reply so that it is destroyed after it. The manager is the parent of its
    // replies, and destroying it first would delete the reply that the unique_ptr still owns.
    QNetworkAccessManager network;
    QNetworkRequest request(QUrl(cdnPackage + QStringLiteral("build/three.module.js")));
    // Ten seconds without progress abort the transfer, so a dead connection ends in a skip instead
    // of holding up the run.
    request.setTransferTimeout(10000);
    std::unique_ptr<QNetworkReply> reply(network.head(request));
    co_await reply.get();
    // The status attribute is set once an HTTP response has come in, whatever its code, so a 404
    // or a 500 still counts as an answer. A failed name lookup or a refused connection leaves it
    // invalid and gives false.
    co_return reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).isValid();
}

ChatMessage chatMessage(const QString& role, const QString& content) {
    ChatMessage built;
    built.role = role;
    built.content = content;
    return built;
}

// The message text stays empty, so whatever is concluded from such a message has to come from its
// tool record.
ChatMessage toolStep(const ToolInvocation& invocation) {
    ChatMessage built = chatMessage(QStringLiteral("assistant"), QString());
    built.tools = QList<ToolInvocation>{invocation};
    return built;
}

ToolInvocation invocation(const QString& tool, const QString& label, const QString& output) {
    ToolInvocation built;
    built.tool = tool;
    built.label = label;
    built.output = output;
    return built;
}

// The plan has three steps whatever the label says. With current at 1 it is unfinished, and with
// 3, the number of steps, it is complete; the label has to be kept in line by the caller.
ToolInvocation planStep(const QString& label, int current) {
    ToolInvocation plan = invocation(QStringLiteral("plan"), label, QString());
    plan.steps = QStringList{QStringLiteral("a"), QStringLiteral("b"), QStringLiteral("c")};
    plan.currentStep = current;
    return plan;
}

// Checks one page twice: first with the wrong addons folder, then after that folder has been
// corrected in the stored file. The second run shows that the complaint came from the path and not
// from the rest of the page.
QCoro::Task<> importMaps(WorkspaceFixture& fx) {
    ProjectManager& pm = fx.pm();
    const QString temp = fx.projectId();
    const QString page = QStringLiteral("web/three.html");
    co_await fx.call(fileToolCall(QStringLiteral("write"), page, threePage()));
    co_await fx.call(fileToolCall(
        QStringLiteral("write"), QStringLiteral("web/three.js"),
        QStringLiteral("import * as THREE from 'three';\nimport { OrbitControls } from "
                       "'three/addons/controls/OrbitControls.js';")));
    // Asked once and kept, so that the three checks below are either all run or all skipped, even
    // if the network changes in between.
    const bool online = co_await cdnAnswers();
    const QString wrongPath = QStringLiteral("le chemin CDN errone est identifie precisement");
    const QString rightEntry =
        QStringLiteral("l'entree correcte de l'import map n'est pas signalee");
    const QString fixedMap = QStringLiteral("une import map correcte ne remonte rien");
    if (online) {
        const QStringList problems = co_await ImportMapCheck::run(pm.workspaceURL(temp), page);
        // The problem has to name both the status and the faulty entry; a bare 404 would not tell
        // the user which line of the map to change.
        expect(anyContainsBoth(problems, QStringLiteral("404"), QStringLiteral("addons")),
               wrongPath, quotedList(problems));
        // The counterpart of the check above: the "three" entry is right, so no problem may pair
        // its file with a 404.
        expect(!anyContainsBoth(problems, QStringLiteral("three.module.js"), QStringLiteral("404")),
               rightEntry, quotedList(problems));
    }
    const auto written = pm.peekFile(temp, page);
    QString corrected = written ? *written : QString();
    // Only the folder changes: examples/js/modules/ becomes examples/jsm/, so OrbitControls now
    // resolves to examples/jsm/controls/OrbitControls.js. The edit starts from the page as stored,
    // which keeps everything else in it identical between the two runs.
    corrected.replace(QStringLiteral("examples/js/modules/"), QStringLiteral("examples/jsm/"));
    co_await fx.call(fileToolCall(QStringLiteral("write"), page, corrected));
    if (online) {
        const QStringList problems = co_await ImportMapCheck::run(pm.workspaceURL(temp), page);
        expect(problems.isEmpty(), fixedMap, quotedList(problems));
    } else {
        // The skip uses the same labels as the checks it replaces, so each of the three shows up
        // in the report whether or not there is a network.
        for (const QString& label : {wrongPath, rightEntry, fixedMap})
            SelfTest::skip(QStringLiteral("pas de reseau (le CDN npm ne repond pas) : ") + label);
    }
}

} // namespace

// The parts run one after the other on the same project, and several begin by deleting what an
// earlier one wrote. When adding a step, look at which files are left at that point, above all
// HTML pages, since these decide the entry page.
QCoro::Task<> WorkspaceChecks::importMapsAndEnd(WorkspaceFixture& fx) {
    ProjectManager& pm = fx.pm();
    const QString temp = fx.projectId();

    co_await importMaps(fx);

    const QString modulePage = QStringLiteral("web/module.html");
    // The script is inline and loads nothing, so its module type is the one thing in this page
    // that can call for the server.
    co_await fx.call(fileToolCall(
        QStringLiteral("write"), modulePage,
        QStringLiteral("<html><body><script type=\"module\">window.ok=1;</script></body></html>")));
    expect(pm.pageNeedsServer(temp, modulePage),
           QStringLiteral("une page a modules ES exige le serveur local"));
    expect(!pm.pageNeedsServer(temp, QStringLiteral("web/bonne.html")),
           QStringLiteral("une page simple n'a pas besoin du serveur"));
    const std::optional<QUrl> served = co_await pm.previewURL(temp, modulePage);
    // Testing served first keeps scheme() from being reached on an empty optional, so a preview
    // without an address fails the check. The verdict rests on this first answer; the second one
    // supplies the detail text.
    const bool overHttp = served && served->scheme() == QLatin1String("http");
    const std::optional<QUrl> again = co_await pm.previewURL(temp, modulePage);
    expect(overHttp, QStringLiteral("la page est servie en http"),
           again ? again->toString() : QStringLiteral("nil"));

    // Takes three.html and module.html away together. The next check expects no entry page at all,
    // and one remaining HTML file could be proposed.
    co_await fx.call(fileToolCall(QStringLiteral("delete"), QStringLiteral("web")));
    PreviewServer::shared().stopAll();
    expect(!pm.entryPage(temp), QStringLiteral("aucune page a ouvrir quand il n'y a pas de HTML"));
    // A lambda, so that the entry page is looked up again at each check and the detail shows the
    // state after the latest write. An empty answer reads "nil".
    const auto entryDetail = [&] { return pm.entryPage(temp).value_or(QStringLiteral("nil")); };
    co_await fx.call(fileToolCall(QStringLiteral("write"), QStringLiteral("docs/guide.html"),
                                  QStringLiteral("<h1>Guide</h1>")));
    // An empty optional compares unequal to a text, so finding no page fails the check without a
    // separate test.
    expect(pm.entryPage(temp) == QStringLiteral("docs/guide.html"),
           QStringLiteral("a defaut, la seule page HTML est proposee"), entryDetail());
    // docs/guide.html is still there, so there are two candidates and the root index.html has to
    // win over a page that was the answer a moment ago.
    co_await fx.call(fileToolCall(QStringLiteral("write"), QStringLiteral("index.html"),
                                  QStringLiteral("<h1>Accueil</h1>")));
    expect(pm.entryPage(temp) == QStringLiteral("index.html"),
           QStringLiteral("index.html a la racine est prioritaire"), entryDetail());

    co_await fx.call(fileToolCall(QStringLiteral("delete"), QStringLiteral("docs")));
    co_await fx.call(fileToolCall(QStringLiteral("delete"), QStringLiteral("index.html")));
    const ToolResult absent =
        co_await fx.call(fileToolCall(QStringLiteral("open"), QStringLiteral("inexistant.html")));
    expect(absent.isError, QStringLiteral("open signale un fichier absent"), absent.output);
    // The path climbs three levels out of the workspace. The error has to come back as a tool
    // result, with its reason in output.
    const ToolResult outside = co_await fx.call(
        fileToolCall(QStringLiteral("open"), QStringLiteral("../../../etc/hosts")));
    expect(outside.isError, QStringLiteral("open refuse un chemin hors du workspace"),
           outside.output);

    co_await fx.call(fileToolCall(QStringLiteral("write"), QStringLiteral("README.md"),
                                  QStringLiteral("# Test")));
    co_await fx.call(fileToolCall(QStringLiteral("mkdir"), QStringLiteral("node_modules")));
    // Both checks read the same outline. README.md being listed shows that it is not simply empty,
    // which gives the absence of node_modules its meaning.
    const QString outline = pm.workspaceOutline(temp, 120);
    expect(outline.contains(QStringLiteral("README.md")),
           QStringLiteral("l'apercu liste les fichiers"), outline);
    expect(!outline.contains(QStringLiteral("node_modules")),
           QStringLiteral("node_modules est ignore"), outline);

    Conversation saved = pm.createConversation(temp);
    ToolInvocation write =
        invocation(QStringLiteral("write"), QStringLiteral("a.js"), QStringLiteral("ok"));
    // A user text followed by an assistant message holding only a tool record. The checks below
    // rely on that order: first() is the text and last() is the tool step.
    saved.messages = {chatMessage(QStringLiteral("user"), QStringLiteral("Bonjour ete")),
                      toolStep(write)};
    (void)pm.saveConversation(saved);
    const QList<Conversation> reread = pm.loadConversations(temp);
    // Null when nothing was read back, and each check below tests it first, so an empty list gives
    // failed checks instead of a read past the end. The pointer refers into reread, which must
    // stay unchanged while it is in use.
    const Conversation* first = reread.isEmpty() ? nullptr : &reread.first();
    expect(first && first->messages.size() == 2,
           QStringLiteral("conversation relue depuis le disque"));
    // The tool list is optional and may also be empty, so both cases are ruled out before first()
    // is called on it.
    const bool toolsKept = first && !first->messages.isEmpty() && first->messages.last().tools &&
                           !first->messages.last().tools->isEmpty() &&
                           first->messages.last().tools->first().tool == QLatin1String("write");
    expect(toolsKept, QStringLiteral("les blocs d'outil survivent au disque"));
    expect(first && !first->messages.isEmpty() &&
               first->messages.first().content == QStringLiteral("Bonjour ete"),
           QStringLiteral("accents preserves a la relecture"));
    // This is the list the manager holds, not the one just loaded into reread. An unknown project
    // gives an empty list here, which fails the check.
    const QList<Conversation> listed = pm.conversations().value(temp);
    expect(!listed.isEmpty() && listed.first().preview().contains(QStringLiteral("Bonjour")),
           QStringLiteral("l'apercu de la barre laterale est a jour"));

    const std::shared_ptr<ChatViewModel> engine = ChatViewModel::create();
    // replaceAll puts the given messages in place of the previous ones, so one engine can serve
    // every row without a row seeing the messages of the one before.
    const auto offers = [&engine](const QList<ChatMessage>& messages) {
        engine->transcript()->replaceAll(messages);
        return engine->shouldOfferContinue();
    };
    ToolInvocation failed =
        invocation(QStringLiteral("check"), QStringLiteral("index.html"), QStringLiteral("404"));
    failed.isError = true;
    // Each row is a whole transcript with the expected answer. A warning, a stop notice, a failed
    // tool or a plan at step 1 of 3 calls for the offer. A finished answer, a plan at 3 of 3
    // followed by a closing text, and an empty transcript do not.
    const struct {
        const char* label;
        QList<ChatMessage> messages;
        bool expected;
    } continuations[] = {
        {"aucune relance proposee sur une tache terminee",
         {chatMessage(QStringLiteral("user"), QStringLiteral("fais un site")),
          chatMessage(QStringLiteral("assistant"),
                      QStringLiteral("C'est fait, la page fonctionne."))},
         false},
        {"relance proposee apres un avertissement",
         {chatMessage(QStringLiteral("assistant"),
                      QStringLiteral("\u26A0\uFE0E Le modele n'a rien renvoye."))},
         true},
        {"relance proposee quand le budget est epuise",
         {chatMessage(QStringLiteral("system"),
                      QStringLiteral("Arret : budget epuise (80 etapes, 900 s)."))},
         true},
        {"relance proposee quand l'agent est bloque",
         {chatMessage(QStringLiteral("system"),
                      QStringLiteral("Arret : la meme erreur revient 3 fois de suite."))},
         true},
        {"relance proposee apres un outil en erreur", {toolStep(failed)}, true},
        {"relance proposee quand le plan n'est pas fini",
         {toolStep(planStep(QStringLiteral("etape 1/3"), 1))},
         true},
        {"aucune relance quand le plan est acheve",
         {toolStep(planStep(QStringLiteral("etape 3/3"), 3)),
          chatMessage(QStringLiteral("assistant"), QStringLiteral("Termine."))},
         false},
        {"aucune relance sur une conversation vide", {}, false},
    };
    for (const auto& row : continuations)
        expect(offers(row.messages) == row.expected, QString::fromUtf8(row.label));

    // Heading, paragraph, fenced code and list make blocks 0 to 3. The blank lines between them
    // give no block, and the two bullets share one.
    const QList<MarkdownBlock> blocks = parseMarkdown(
        QStringLiteral("# Titre\n\ntexte **gras**\n\n```js\nlet a = 1;\n```\n\n- un\n- deux"));
    expect(blocks.size() == 4, QStringLiteral("markdown decoupe en 4 blocs"),
           QString::number(blocks.size()));
    // The size is tested before the index, and a missing or different block reports a failure
    // through the else branch, so the check never drops out silently.
    if (blocks.size() > 3 && blocks[3].kind == MarkdownBlock::Kind::bullet)
        expect(blocks[3].items.size() == 2, QStringLiteral("liste a 2 elements, pas de doublon"),
               quotedList(blocks[3].items));
    else
        expect(false, QStringLiteral("le dernier bloc est une liste"));
    // The text has to come back without the fences and without the line break before the closing
    // one; "js" goes to language instead.
    if (blocks.size() > 2 && blocks[2].kind == MarkdownBlock::Kind::code)
        expect(blocks[2].language == QLatin1String("js") &&
                   blocks[2].text == QStringLiteral("let a = 1;"),
               QStringLiteral("bloc de code preserve"), blocks[2].text);
    else
        expect(false, QStringLiteral("bloc de code detecte"));
}

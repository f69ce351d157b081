// Workspace checks: the npm package lookup, the write blocks and their markers, the skills.
#include "agent/PackageLookup.h"
#include "agent/SkillLibrary.h"
#include "agent/ToolCallParser.h"
#include "selftest/SelfTestGroups.h"
#include "selftest/WorkspaceCall.h"
#include "selftest/WorkspaceChecks.h"
#include "selftest/WorkspaceFixture.h"
#include "store/ProjectManager.h"

#include <QCoroNetworkReply>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QRegularExpression>
#include <QUrl>
#include <memory>

using SelfTest::expect;

namespace {

// Compared as an exact string with the base in use, so even a trailing slash would count as
// another registry and turn the address check into a skip.
const QString publicRegistry = QStringLiteral("https://registry.npmjs.org");
using SelfTest::nil;
// What a model leaves of a block's closing marker at the end of a file.
const QStringList endings{QStringLiteral("\\>"), QStringLiteral(">>"), QStringLiteral("\\>>>"),
                          QStringLiteral(">>> ")};

// Reads through the project manager and not through a tool call, so the checks see the stored text
// and not a tool's answer. A failed read gives an empty string: checks that something is absent
// then pass, so each use also needs one that expects real text.
QString peek(const WorkspaceFixture& fx, const QString& path) {
    const WorkspaceResult<QString> text = fx.pm().peekFile(fx.projectId(), path);
    return text.ok() ? text.value() : QString();
}

// The address of the package's import-map line: from its first "https://" to the next quote.
QUrl importMapAddress(const QString& output) {
    for (const QString& line : output.split(QLatin1Char('\n'))) {
        if (!line.contains(QStringLiteral("\"three\":"))) continue;
        // With the address starting at column 10 and the next quote at column 40, mid(10, 30)
        // takes the address and leaves the quote out. Only the first matching line is tried; if it
        // holds no complete address, the result is an empty URL, which the caller counts as a
        // failure.
        const qsizetype start = line.indexOf(QStringLiteral("https://"));
        if (start < 0) return {};
        const qsizetype end = line.indexOf(QLatin1Char('"'), start);
        if (end < 0) return {};
        // Strict mode makes a malformed address invalid instead of quietly repairing it, so the
        // check judges what the tool really printed.
        return QUrl(line.mid(start, end - start), QUrl::StrictMode);
    }
    return {};
}

// The HTTP status of a HEAD request, or -1 when no HTTP answer came back.
QCoro::Task<int> headStatus(QUrl url) {
    QNetworkAccessManager network;
    QNetworkRequest request(url);
    // The platform's usual time-out, so that a silent host cannot hold the run.
    request.setTransferTimeout(60000);
    // The caller owns the reply that head() returns. Declared after the manager, it is destroyed
    // before it, which keeps the two from being freed in the wrong order.
    std::unique_ptr<QNetworkReply> reply(network.head(request));
    co_await reply.get();
    // The attribute is invalid when no HTTP response was received, for instance after a time-out
    // or a failed name lookup. An error status such as 404 is still a valid answer and is returned
    // as it is.
    const QVariant status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute);
    co_return status.isValid() ? status.toInt() : -1;
}

QCoro::Task<> packageLookup(WorkspaceFixture& fx) {
    const ToolResult three =
        co_await fx.call(workspaceCall(QStringLiteral("paquet"), "name", QStringLiteral("three")));
    // Without the network the registry cannot answer: nothing here can be judged.
    if (three.isError && three.output.contains(QStringLiteral("injoignable"))) {
        SelfTest::skip(QStringLiteral("recherche de paquets : registre npm injoignable"));
        co_return;
    }
    expect(!three.isError, QStringLiteral("le registre npm repond"), three.output);
    expect(three.output.contains(QStringLiteral("examples/jsm/")),
           QStringLiteral("le bon dossier d'addons est fourni"), three.output);
    // Needs digits on both sides of a dot, so a placeholder word or a lone number does not pass:
    // "Version actuelle : 1.20.3" matches on 1.20.
    static const QRegularExpression version(QStringLiteral("Version actuelle : [0-9]+\\.[0-9]+"));
    expect(version.match(three.output).hasMatch(),
           QStringLiteral("une version reelle est renvoyee"), three.output);

    const QUrl address = importMapAddress(three.output);
    // Three outcomes follow: no usable address is a failure, another registry is a skip, and only
    // with the public registry is the address actually requested.
    if (!address.isValid() || address.isEmpty()) {
        expect(false, QStringLiteral("une URL exploitable est fournie"), three.output);
    } else if (PackageLookup::registryBase() != publicRegistry) {
        // A stand-in registry's versions need not exist on the public CDN.
        SelfTest::skip(
            QStringLiteral("l'URL fournie n'est verifiee qu'avec le registre npm public"));
    } else {
        const int status = co_await headStatus(address);
        // No answer at all says nothing about the address, so it is skipped; any answer other than
        // 200 means the address is wrong and fails.
        if (status < 0)
            SelfTest::skip(QStringLiteral("l'URL fournie n'est pas verifiable : CDN injoignable"));
        else
            expect(status == 200,
                   QStringLiteral("l'URL fournie existe vraiment (HTTP %1)").arg(status),
                   address.toString());
    }

    // The expected word differs from the "injoignable" tested at the top: a package that does not
    // exist must not be confused with a registry that cannot be reached.
    const ToolResult unknown = co_await fx.call(workspaceCall(
        QStringLiteral("paquet"), "name", QStringLiteral("paquet-qui-nexiste-vraiment-pas-xyz")));
    expect(unknown.isError && unknown.output.contains(QStringLiteral("introuvable")),
           QStringLiteral("un paquet inconnu est signale"), unknown.output);
}

QCoro::Task<> writeBlocks(WorkspaceFixture& fx) {
    // The content is a complete write block, while the path comes separately as an argument. The
    // block names main.js, yet the file is looked for under wrap/main.js, so the argument has to
    // win over the header.
    const ToolResult wrapped = co_await fx.call(
        workspaceCall(QStringLiteral("write"), "path", QStringLiteral("wrap/main.js"), "content",
                      QStringLiteral("<<<ECRIRE main.js\nconst a = 1;\nconsole.log(a);\n>>>")));
    expect(!wrapped.isError, QStringLiteral("l'ecriture passe"), wrapped.output);
    const QString stored = peek(fx, QStringLiteral("wrap/main.js"));
    expect(!stored.contains(QStringLiteral("<<<ECRIRE")),
           QStringLiteral("le marqueur d'ouverture est retire"), stored);
    expect(!stored.contains(QStringLiteral(">>>")),
           QStringLiteral("le marqueur de fermeture est retire"), stored);
    // An unreadable file would satisfy the two absence checks above, as peek then returns an empty
    // string; this one proves that the code itself was stored.
    expect(stored.startsWith(QStringLiteral("const a = 1;")),
           QStringLiteral("le contenu reel est intact"), stored);

    // Each round reuses one path and should store the same text, so the file is deleted at the end
    // of the round. Otherwise the next write could be taken for an identical rewrite, or a
    // leftover file could pass for its result.
    for (const QString& ending : endings) {
        const QString path = QStringLiteral("wrap/debris.js");
        co_await fx.call(workspaceCall(QStringLiteral("write"), "path", path, "content",
                                       QStringLiteral("const a = 1;\n") + ending));
        const QString text = peek(fx, path);
        // Trimming leaves line breaks and spaces at the end out of the comparison; only visible
        // remains of the marker make it fail.
        expect(text.trimmed() == QStringLiteral("const a = 1;"),
               QStringLiteral("residu de marqueur « ") + ending + QStringLiteral(" » retire"),
               text);
        (void)fx.pm().deleteEntry(fx.projectId(), path);
    }

    // The same call is sent twice: the first creates the file, and the second must be refused
    // because nothing would change.
    const ToolCall same =
        workspaceCall(QStringLiteral("write"), "path", QStringLiteral("wrap/same.js"), "content",
                      QStringLiteral("let a = 1;\n"));
    co_await fx.call(same);
    const ToolResult again = co_await fx.call(same);
    expect(again.isError && again.output.contains(QStringLiteral("IDENTIQUE")),
           QStringLiteral("reecrire un contenu identique est signale"), again.output);
    // Only one digit differs from the stored text, which shows that the refusal depends on the
    // content and not on the path being written again.
    const ToolResult changed = co_await fx.call(
        workspaceCall(QStringLiteral("write"), "path", QStringLiteral("wrap/same.js"), "content",
                      QStringLiteral("let a = 2;\n")));
    expect(!changed.isError, QStringLiteral("un contenu reellement different passe"),
           changed.output);

    // The counterpart to the marker removal: here >>> is an operator inside a line, followed by
    // more code, and stripping it would corrupt the program.
    co_await fx.call(workspaceCall(QStringLiteral("write"), "path", QStringLiteral("wrap/shift.js"),
                                   "content", QStringLiteral("const x = 1 >>> 2;\nconst y = 3;")));
    const QString shift = peek(fx, QStringLiteral("wrap/shift.js"));
    expect(shift.contains(QStringLiteral("1 >>> 2")),
           QStringLiteral("un >>> au milieu du code est conserve"), shift);

    // Goes straight to the parser and touches no file. Of the two headers neither may reach the
    // content, and the line break before the closing marker is dropped too, hence the exact
    // comparison.
    const std::optional<ToolCall> doubled =
        tryParseTool(QStringLiteral("<<<ECRIRE app.js\n<<<ECRIRE app.js\nlet a = 1;\n>>>"));
    // Both the call and its content may be absent; nil then takes their place, so no empty
    // optional is dereferenced.
    const QString content = doubled && doubled->content ? *doubled->content : nil;
    expect(content == QStringLiteral("let a = 1;"),
           QStringLiteral("un en-tete de bloc duplique est ignore"), content);

    co_await fx.call(workspaceCall(QStringLiteral("delete"), "path", QStringLiteral("wrap")));
}

QCoro::Task<> skills(WorkspaceFixture& fx) {
    const QList<Skill> all = SkillLibrary::all();
    QStringList names;
    // Starts true and would stay so for an empty list; the check on the number of skills is what
    // rules that case out.
    bool described = true;
    for (const Skill& skill : all) {
        names.append(skill.name);
        described = described && !skill.description.isEmpty();
    }
    expect(all.size() > 1, QStringLiteral("les competences integrees sont installees"),
           names.join(QStringLiteral(", ")));
    expect(names.contains(QStringLiteral("design-web")),
           QStringLiteral("la competence design-web existe"));
    expect(described, QStringLiteral("chaque competence a une description"));

    // The two size limits work as a pair: the catalogue naming the skills stays under 1100
    // characters, while loading a single skill below must give more than 800. Full instructions
    // thus come on demand, and text added to descriptions counts against the first limit.
    const QString catalogue = SkillLibrary::catalogue();
    expect(catalogue.contains(QStringLiteral("design-web")) && catalogue.size() < 1100,
           QStringLiteral("le catalogue reste court (divulgation progressive)"),
           QString::number(catalogue.size()) + QStringLiteral(" caracteres"));

    const ToolResult design = co_await fx.call(
        workspaceCall(QStringLiteral("skill"), "name", QStringLiteral("design-web")));
    expect(!design.isError && design.output.size() > 800,
           QStringLiteral("charger une competence renvoie ses instructions"),
           QString::number(design.output.size()) + QStringLiteral(" caracteres"));
    // Looks for two exact figures in the skill's text, so rewording around them is harmless, but
    // changing either number means changing this check as well.
    expect(design.output.contains(QStringLiteral("68ch")) &&
               design.output.contains(QStringLiteral("4.5:1")),
           QStringLiteral("la charte est chiffree, pas vague"));

    // The refusal must name an existing skill, so that a model which guessed wrong can choose
    // again from the answer itself.
    const ToolResult unknown = co_await fx.call(
        workspaceCall(QStringLiteral("skill"), "name", QStringLiteral("inexistante")));
    expect(unknown.isError && unknown.output.contains(QStringLiteral("design-web")),
           QStringLiteral("une competence inconnue liste celles qui existent"), unknown.output);
}

} // namespace

// The three parts run one after the other. An early return from packageLookup, when the registry
// is out of reach, ends that part alone, so the two others still run without a network.
QCoro::Task<> WorkspaceChecks::packagesWriteBlocksSkills(WorkspaceFixture& fx) {
    co_await packageLookup(fx);
    co_await writeBlocks(fx);
    co_await skills(fx);
}

/*
 * Runs one agent tool call and shapes its answer. executeTool looks the name up in the shared
 * registry; a name without a handler goes to unknownToolAnswer, and a found handler is raced
 * against the turn's cancellation token when there is one. The race goes through a shared
 * Settlement object, which both the handler's wrapper and the token can signal. The ToolFrame
 * helpers build the results, diffs and missing-file hints; fail is built on ok, so both fill in
 * the tool and label the same way.
 */
#include "agent/ToolFrame.h"

#include "agent/SkillLibrary.h"
#include "agent/ToolCatalogue.h"
#include "agent/ToolRegistry.h"
#include "core/Diff.h"
#include "core/SignalOnce.h"
#include "core/TextCuts.h"
#include "store/ProjectManager.h"

#include <algorithm>
#include <memory>

namespace ToolFrame {

namespace {

constexpr int diffContext = 2;
constexpr int diffLineLimit = 4000;
constexpr qsizetype diffLinesKept = 400;
constexpr qsizetype diffLineLength = 500;
constexpr qsizetype hintFiles = 5;

// The folder and last component of a path, as the platform's path functions split them.
std::pair<QString, QString> splitLastComponent(const QString& path) {
    QString trimmed = path;
    // Trailing slashes are dropped first, except that a lone "/" stays: "src/app/" gives ("src",
    // "app"), "a.txt" gives ("", "a.txt") and "/a.txt" gives ("/", "a.txt").
    while (trimmed.size() > 1 && trimmed.endsWith(QLatin1Char('/')))
        trimmed.chop(1);
    const qsizetype slash = trimmed.lastIndexOf(QLatin1Char('/'));
    if (slash < 0) return {QString(), trimmed};
    const QString folder = slash == 0 ? QStringLiteral("/") : trimmed.left(slash);
    return {folder, trimmed.mid(slash + 1)};
}

qsizetype commonPrefix(const QString& a, const QString& b) {
    const qsizetype limit = std::min(a.size(), b.size());
    qsizetype n = 0;
    while (n < limit && a.at(n) == b.at(n))
        ++n;
    return n;
}

} // namespace

ToolResult ok(const ToolCall& call, const QString& output, const std::optional<QString>& diff) {
    ToolResult result;
    result.tool = call.tool;
    result.label = call.label();
    result.output = output;
    result.isError = false;
    result.diff = diff;
    return result;
}

ToolResult fail(const ToolCall& call, const QString& message) {
    ToolResult result = ok(call, message);
    result.isError = true;
    return result;
}

std::optional<QString> diffText(const QString& before, const QString& after) {
    const std::optional<QList<Diff::Line>> lines =
        Diff::compute(before, after, diffContext, diffLineLimit);
    if (!lines || lines->isEmpty()) return std::nullopt;
    // Kept to be shown: a bounded number of lines, each of a bounded length.
    QList<Diff::Line> kept = lines->mid(0, diffLinesKept);
    for (Diff::Line& line : kept)
        line.text = TextCuts::boundedLine(line.text, diffLineLength);
    return Diff::encode(kept);
}

QStringList hintPaths(const QString& folder, const QStringList& sortedNames) {
    QStringList paths;
    for (const QString& name : sortedNames.mid(0, hintFiles))
        paths.append(folder.isEmpty() ? name : folder + QLatin1Char('/') + name);
    return paths;
}

QString missingFileHintText(const QString& path, const std::optional<QList<FileNode>>& listing) {
    QString text = QStringLiteral("Fichier introuvable : ") + path + QLatin1Char('.');
    if (path.contains(QChar(0x2026))) {
        text += QStringLiteral(
            " Le nom contient « … » : c'est une troncature d'affichage, pas le vrai nom.");
    }
    // A folder that could not be listed stops here; one without files stops after the sort. Either
    // way the message goes out without proposals.
    if (!listing) return text;

    const auto [folder, lastComponent] = splitLastComponent(path);
    const QString sought = lastComponent.toLower();
    QStringList names;
    for (const FileNode& node : *listing) {
        if (!node.isDirectory) names.append(node.name);
    }
    // Ranks by the length of the shared beginning, ignoring case: for "index.htm", "Index.html"
    // scores 9 and "main.js" 0. The stable sort keeps the listing's order among equal scores, and
    // it must precede hintPaths because that keeps the first five names.
    std::stable_sort(names.begin(), names.end(), [&](const QString& a, const QString& b) {
        return commonPrefix(a.toLower(), sought) > commonPrefix(b.toLower(), sought);
    });
    if (names.isEmpty()) return text;

    text += QStringLiteral(" Fichiers reellement presents dans ") +
            (folder.isEmpty() ? QStringLiteral("la racine") : folder + QLatin1Char('/')) +
            QStringLiteral(" :\n") + hintPaths(folder, names).join(QLatin1Char('\n')) +
            QStringLiteral("\nReprends l'appel avec un de ces chemins, copie tel quel.");
    return text;
}

QString missingFileHint(ProjectManager* pm, const QString& projectId, const QString& path) {
    const QString folder = splitLastComponent(path).first;
    // splitLastComponent gives an empty folder for a bare file name, while the listing is asked
    // for the workspace root as ".".
    const WorkspaceResult<QList<FileNode>> listing =
        pm->listDirectory(projectId, folder.isEmpty() ? QStringLiteral(".") : folder);
    return missingFileHintText(path, listing ? std::optional(listing.value()) : std::nullopt);
}

ToolResult unknownToolAnswer(const ToolCall& call) {
    // A skill's name used as a tool name counts as success: the sheet comes back without the error
    // flag.
    if (const std::optional<Skill> skill = SkillLibrary::resolve(call.tool))
        return ok(call, skill->body);

    QStringList tools = TOOL_NAMES();
    std::sort(tools.begin(), tools.end());
    QStringList skills;
    for (const Skill& skill : SkillLibrary::all())
        skills.append(skill.name);
    return fail(call, QStringLiteral("Outil inconnu: ") + call.tool +
                          QStringLiteral(". Outils : ") + tools.join(QStringLiteral(", ")) +
                          QStringLiteral(". ") + QStringLiteral("Pour charger une competence (") +
                          skills.join(QStringLiteral(", ")) +
                          QStringLiteral(") : {\"tool\":\"skill\",\"name\":\"...\"}"));
}

ToolResult interruptedAnswer(const ToolCall& call) {
    return fail(call, QStringLiteral("Outil interrompu : la tache a ete arretee."));
}

} // namespace ToolFrame

namespace {

// Where a handler's result meets the turn's stop: whichever comes first settles the call.
class Settlement : public QObject {
    Q_OBJECT

public:
    // Stays empty until the handler ends, so after a wake-up it tells a finished handler from a
    // stop.
    std::optional<ToolResult> result;

    void settle() { emit settled(); }

signals:
    void settled();
};

// Runs the handler to its end even when nobody waits for it any more; its frame owns what it
// needs.
QCoro::Task<void> runToSettlement(ToolRegistry::Handler handler, ToolCall call, ToolContext context,
                                  std::shared_ptr<Settlement> settlement) {
    ToolResult result = co_await handler(std::move(call), std::move(context));
    // The result must be stored before the signal, since the emission can resume executeTool,
    // which reads it straight away.
    settlement->result = std::move(result);
    settlement->settle();
}

} // namespace

QCoro::Task<ToolResult> executeTool(ToolCall call, ToolContext context) {
    if (context.isCancelled()) co_return ToolFrame::interruptedAnswer(call);
    const ToolRegistry::Handler handler = ToolRegistry::shared().find(call.tool);
    if (!handler) co_return ToolFrame::unknownToolAnswer(call);
    if (!context.cancellation) co_return co_await handler(std::move(call), std::move(context));

    // A handler may be waiting on something that knows nothing of the stop; the turn does not
    // wait for it.
    auto settlement = std::make_shared<Settlement>();
    // The settlement is the receiver, so Qt drops the connection when its last owner releases it.
    QObject::connect(context.cancellation, &CancellationToken::cancelled, settlement.get(),
                     &Settlement::settle);
    // Started without co_await: the task begins at once and can run on after this function
    // returns, keeping the settlement alive through its own shared pointer. call is copied, not
    // moved, because interruptedAnswer may still need it.
    runToSettlement(handler, call, context, settlement);
    // The handler may have finished, or the turn been stopped, before this point; the signal would
    // then already be gone and waiting for it could hang.
    if (!settlement->result && !context.isCancelled())
        co_await SignalOnce(settlement.get(), &Settlement::settled);
    // A stop wins even over a result that has arrived, so a cancelled turn gets one kind of
    // answer.
    if (context.isCancelled() || !settlement->result) co_return ToolFrame::interruptedAnswer(call);
    co_return *settlement->result;
}

#include "ToolFrame.moc"

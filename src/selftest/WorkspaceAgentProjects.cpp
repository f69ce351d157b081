// Workspace checks: a project created by the agent, documents made from a page, the skill of
// the study page, what the run action launches, and questions nobody is there to answer.
#include "agent/SkillLibrary.h"
#include "agent/SystemPrompts.h"
#include "agent/ToolCallParser.h"
#include "engine/ChatViewModel.h"
#include "selftest/SelfTestGroups.h"
#include "selftest/SelfTestSkills.h"
#include "selftest/WorkspaceCall.h"
#include "selftest/WorkspaceChecks.h"
#include "selftest/WorkspaceFixture.h"
#include "store/ProjectManager.h"

#include <QFileInfo>
#include <QJsonArray>
#include <functional>

using SelfTest::expect;

namespace {

using LaunchKind = ProjectManager::LaunchTarget::Kind;

// Sent as the name of the new project and then matched exactly against the project list, so the
// creation and the lookup must share this one string.
const QString agentProject = QStringLiteral("essai_projet_agent");
// One of the names for which SelfTestSkills::provide() writes a fallback skill. Another name here
// needs an entry there too, or the check fails wherever the user's library lacks that skill.
const QString studySkill = QStringLiteral("dossier-savoir");
// What launchTargets() creates at the root of the workspace, "lance" being the folder of its
// index.html. Whatever it adds there belongs in this list, since the checks that follow work in
// the same project.
const QStringList launched{QStringLiteral("Sortie.app"), QStringLiteral("run.sh"),
                           QStringLiteral("lance")};

// Leaves the recommendation unset: a caller that wants one adds it to the returned call, as
// darkOrLight() does.
ToolCall question(const QString& content, const QJsonArray& options) {
    return workspaceCall(QStringLiteral("question"), "content", content, "options", options);
}

ToolCall loneOption() {
    return question(QStringLiteral("Hein ?"), QJsonArray{"Seul"});
}

// The recommended option is the second one on purpose: an engine that merely took the first would
// answer "Sombre", and the check for "Clair" would not pass on the choice.
ToolCall darkOrLight() {
    ToolCall call = question(QStringLiteral("Sombre ou clair ?"), QJsonArray{"Sombre", "Clair"});
    call.recommande = QStringLiteral("Clair");
    return call;
}

// Asks the project manager afresh at each call, so the answer follows the files written just
// before. No target at all gives false, and `path` runs only once the kind has matched.
bool launches(WorkspaceFixture& fx, LaunchKind kind,
              const std::function<bool(const QString&)>& path) {
    const std::optional<ProjectManager::LaunchTarget> target = fx.pm().launchTarget(fx.projectId());
    return target && target->kind == kind && path(target->path);
}

// Relies on memo.txt still being in the workspace, so it has to run after the restore-point
// checks, with nothing in between that deletes the file.
QCoro::Task<> projects(WorkspaceFixture& fx) {
    // The file the restore-point checks brought back to its first version.
    const ToolResult memo =
        co_await fx.call(workspaceCall(QStringLiteral("read"), "path", QStringLiteral("memo.txt")));
    expect(memo.output.contains(QStringLiteral("version un")),
           QStringLiteral("le fichier est revenu a l'ancienne version"));
    co_await fx.call(workspaceCall(QStringLiteral("delete"), "path", QStringLiteral("memo.txt")));

    const ToolResult created = co_await fx.call(
        workspaceCall(QStringLiteral("projet"), "content",
                      QStringLiteral("Objectif : etudier la robotique. Ton : pedagogique."), "name",
                      agentProject));
    expect(!created.isError && created.output.contains(agentProject),
           QStringLiteral("l'agent peut creer un projet avec des instructions"), created.output);
    // A copy, not a pointer into the list: it is still valid after the loop, when the project it
    // describes is deleted.
    std::optional<Project> found;
    for (const Project& project : fx.pm().projects()) {
        if (project.name == agentProject) {
            found = project;
            break;
        }
    }
    // "robotique" comes from the content of the call, so finding it in the description shows that
    // the instructions reached the project and not only its name.
    expect(found && found->description.contains(QStringLiteral("robotique")),
           QStringLiteral("les instructions distillees deviennent les consignes du projet"));
    // The next run removes what stays, before it starts.
    if (found) std::ignore = fx.pm().deleteProject(*found);

    // The call carries no field at all, and the refusal has to come back as an error result.
    const ToolResult unnamed = co_await fx.call(workspaceCall(QStringLiteral("projet")));
    expect(unnamed.isError, QStringLiteral("un projet sans nom est refuse"));
}

// One page serves the three conversions. The converted file keeps the page's base name and changes
// its extension: doc/expose.html must be answered with expose.rtf, then expose.pdf.
QCoro::Task<> documents(WorkspaceFixture& fx) {
    const QString page = QStringLiteral("doc/expose.html");
    co_await fx.call(workspaceCall(
        QStringLiteral("write"), "path", page, "content",
        QStringLiteral("<html><body><h1>Robotique</h1><p>Trois lois.</p></body></html>")));
    const ToolResult rtf = co_await fx.call(
        workspaceCall(QStringLiteral("document"), "path", page, "to", QStringLiteral("rtf")));
    expect(!rtf.isError && rtf.output.contains(QStringLiteral("expose.rtf")),
           QStringLiteral("une page HTML se convertit en document rtf"), rtf.output);
    const ToolResult pdf = co_await fx.call(
        workspaceCall(QStringLiteral("document"), "path", page, "to", QStringLiteral("pdf")));
    expect(!pdf.isError && pdf.output.contains(QStringLiteral("expose.pdf")),
           QStringLiteral("une page HTML se convertit en PDF via le moteur de rendu"), pdf.output);
    const ToolResult gif = co_await fx.call(
        workspaceCall(QStringLiteral("document"), "path", page, "to", QStringLiteral("gif")));
    expect(gif.isError, QStringLiteral("un format inconnu est refuse avec la liste des formats"));
    co_await fx.call(workspaceCall(QStringLiteral("delete"), "path", QStringLiteral("doc")));

    // This skill is not one Korvu ships: the user's own, else the run's.
    // Judged by what the program loads against the skill's own file, not by its wording.
    const std::optional<Skill> skill = SkillLibrary::resolve(studySkill);
    // Without a slash in the name, ownText() gives the body of SKILL.md, its header left out. That
    // is why it is compared with the skill's body.
    const std::optional<QString> own = SelfTestSkills::ownText(studySkill);
    // The body has to contain the file's text, not equal it, which leaves room for what the
    // library adds, such as the list of sheets. An empty text is refused first, because any string
    // contains it. The detail names a missing skill only when resolve() found none.
    expect(skill && own && !own->isEmpty() && skill->body.contains(*own),
           QStringLiteral("la competence dossier-savoir est chargée et enseigne la page dossier"),
           skill ? QString() : QStringLiteral("competence absente (dossier-savoir)"));
    expect(AGENT_TOOLS_DOC().contains(QStringLiteral("TROIS REGISTRES")),
           QStringLiteral("le prompt distingue discussion, recherche et dossier"));
}

// The candidates pile up: the site stays when the script arrives, and both stay when the app does.
// Each step thus proves that the newcomer wins over those before it, app over script over site. In
// the reverse order the app would hide the other two from the start.
QCoro::Task<> launchTargets(WorkspaceFixture& fx) {
    co_await fx.call(workspaceCall(QStringLiteral("write"), "path",
                                   QStringLiteral("lance/index.html"), "content",
                                   QStringLiteral("<html></html>")));
    expect(
        launches(fx, LaunchKind::site,
                 [](const QString& path) { return path.contains(QStringLiteral("index.html")); }),
        QStringLiteral("un projet web propose d'ouvrir le site"));
    co_await fx.call(workspaceCall(QStringLiteral("write"), "path", QStringLiteral("run.sh"),
                                   "content", QStringLiteral("#!/bin/sh\necho ok")));
    expect(launches(fx, LaunchKind::script,
                    [](const QString& path) {
                        // Compares the last component alone, so neither a longer file name such as
                        // run.sh.bak nor a folder called run.sh higher in the path would pass.
                        return QFileInfo(path).fileName() == QStringLiteral("run.sh");
                    }),
           QStringLiteral("un script de lancement passe devant le site"));
    // An empty folder is enough here: the name ending in .app has to make it an app, with nothing
    // inside it.
    co_await fx.call(workspaceCall(QStringLiteral("mkdir"), "path", QStringLiteral("Sortie.app")));
    expect(
        launches(fx, LaunchKind::app,
                 [](const QString& path) { return path.contains(QStringLiteral("Sortie.app")); }),
        QStringLiteral("une app construite passe devant tout"));
    for (const QString& path : launched)
        co_await fx.call(workspaceCall(QStringLiteral("delete"), "path", path));
}

// Takes no fixture, since it asks its questions on an engine of its own. The shared pointer keeps
// that engine alive across both awaits.
QCoro::Task<> questions() {
    // A mission's engine: nobody watches, so the recommended option answers.
    const std::shared_ptr<ChatViewModel> engine = ChatViewModel::create();
    // Has to be set before the first question, as both answers below are those expected of an
    // engine with nobody in front of it.
    engine->setAutoApprove(true);
    const ToolResult chosen = co_await engine->askUserQuestion(darkOrLight(), nullptr);
    expect(!chosen.isError && chosen.output.contains(QStringLiteral("Clair")),
           QStringLiteral("une mission repond a la question par la recommandation"), chosen.output);
    const ToolResult lone = co_await engine->askUserQuestion(loneOption(), nullptr);
    expect(lone.isError, QStringLiteral("une question sans vraies options est renvoyee au modele"));

    // Only the decoding is tested: the call is never run. The options are compared as a whole
    // list, so their number and order count as well.
    const std::optional<ToolCall> decoded = tryParseTool(QStringLiteral(
        R"({"tool":"question","content":"Style ?","options":["A","B"],"recommande":"B","multiple":true})"));
    expect(decoded && decoded->options == QStringList{QStringLiteral("A"), QStringLiteral("B")} &&
               decoded->recommande == QStringLiteral("B") && decoded->multiple == true,
           QStringLiteral("l'appel question se decode avec options et recommandation"));
}

} // namespace

// One after the other, never at the same time: the first three write and delete in the same
// project, and the launch target depends on what lies there at that moment.
QCoro::Task<> WorkspaceChecks::agentProjectsDocuments(WorkspaceFixture& fx) {
    co_await projects(fx);
    co_await documents(fx);
    co_await launchTargets(fx);
    co_await questions();
}

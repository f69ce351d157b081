// A project working in an existing folder of the user, the "Discussions" project and the
// titles of conversations, on the run's own project store.
#include "agent/ToolContext.h"
#include "agent/ToolFrame.h"
#include "selftest/SelfTestGroups.h"
#include "selftest/WorkspaceCall.h"
#include "selftest/WorkspaceChecks.h"
#include "selftest/WorkspaceFixture.h"
#include "store/ProjectManager.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRandomGenerator>
#include <QSaveFile>

namespace {

using WorkspaceCalls::onPath;

// Links a project to a temporary folder that stands for a user's own, and checks that work there
// reaches the real files and leaves the folder in place. linkedFolderAndTitles runs it all in
// order: link the folder, create, rename and delete a conversation in the default project, edit
// and restore the file, ask about consent, then delete the project. Disk state is read with plain
// file access where the manager's own word would prove nothing. The restore step depends on the
// checkpoint taken before the edit, and the folder itself is removed last.
const QString initialText = QStringLiteral("contenu initial\n");
const QString cleanTitle = QStringLiteral("Le dragon des titres");

// Nothing is returned when the file cannot be opened, so a missing file stays distinct from an
// empty one.
std::optional<QString> readFromDisk(const QString& path) {
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) return std::nullopt;
    return QString::fromUtf8(file.readAll());
}

// QSaveFile writes to a temporary file and replaces the target at commit, so without the commit
// the target would stay as it was. No error is returned; the later check that compares the file
// with initialText would show one.
void writeAtomically(const QString& path, const QString& text) {
    QSaveFile file(path);
    if (file.open(QIODevice::WriteOnly)) {
        file.write(text.toUtf8());
        (void)file.commit();
    }
}

// Returns a copy, so the result outlives the list. The callers need this, as they pass lists that
// are temporaries.
std::optional<Conversation> findConversation(const QList<Conversation>& list, const QString& id) {
    for (const Conversation& conversation : list) {
        if (conversation.id == id) return conversation;
    }
    return std::nullopt;
}

bool consent(ToolCall call, bool strictWorkspace) {
    return requiresConsent(call, strictWorkspace);
}

} // namespace

QCoro::Task<> WorkspaceChecks::linkedFolderAndTitles(WorkspaceFixture& fx) {
    using SelfTest::expect;
    ProjectManager& pm = fx.pm();

    // The upper bound is excluded, so the suffix runs from 1000 to 9999, as in
    // lomik_dossier_reel_4821. It makes it unlikely that two runs share a folder.
    const QString folder =
        QDir(QDir::tempPath())
            .filePath(QStringLiteral("lomik_dossier_reel_%1")
                          .arg(QRandomGenerator::global()->bounded(1000, 10000)));
    const QString notes = QDir(folder).filePath(QStringLiteral("notes.txt"));
    (void)QDir().mkpath(folder);
    // Written before the project exists, so the file plays the part of content the user already
    // had.
    writeAtomically(notes, initialText);

    const StoreResult<Project> linked =
        pm.createProject(QStringLiteral("DossierReel"), QString(), ProjectManager::defaultModel(),
                         std::nullopt, folder);
    // A failed creation leaves an empty id instead of reading an absent result, and the checks
    // that follow then report the failure.
    const QString real = linked ? linked->id : QString();
    expect(pm.hasCustomWorkspace(real), QStringLiteral("le projet pointe sur le vrai dossier"));
    const QString workspace = pm.workspaceURL(real);
    expect(workspace == folder, QStringLiteral("le workspace EST le dossier choisi"), workspace);
    // Loading the projects again plays the part of a restart: the link has to come back with them.
    pm.loadProjects();
    expect(pm.hasCustomWorkspace(real),
           QStringLiteral("le lien vers le dossier survit au redemarrage"));

    // The always-present project of plain chats, and the titles of its conversations.
    const Project discussions = pm.ensureDefaultProject();
    expect(discussions.name.compare(QLatin1String("Discussions"), Qt::CaseInsensitive) == 0,
           QStringLiteral("le projet Discussions existe toujours"), discussions.name);
    // A second call has to find the existing project; the same id shows that none was added.
    const Project again = pm.ensureDefaultProject();
    expect(again.id == discussions.id,
           QStringLiteral("le projet Discussions est unique (idempotent)"), again.id);

    Conversation c = pm.createConversation(discussions.id);
    expect(findConversation(pm.conversations().value(discussions.id), c.id).has_value(),
           QStringLiteral("une conversation se cree dans Discussions"));
    ChatMessage message;
    message.role = QStringLiteral("user");
    message.content = QStringLiteral("raconte le dragon");
    c.messages = {message};
    (void)pm.saveConversation(c);
    (void)pm.renommerConversation(c, QStringLiteral("  Le dragon des titres  "));
    // The title was given with two spaces on each side and has to be stored without them. This
    // looks at the list the manager holds, while the next check loads the conversations again.
    const auto stored = findConversation(pm.conversations().value(discussions.id), c.id);
    expect(stored && stored->titre == cleanTitle,
           QStringLiteral("renommer pose un titre nettoy\u00e9"));

    const auto reloaded = findConversation(pm.loadConversations(discussions.id), c.id);
    expect(reloaded && reloaded->titre == cleanTitle,
           QStringLiteral("le titre survit au rechargement depuis le disque"));
    // The first message is "raconte le dragon", which differs from the title, so the result shows
    // which of the two was preferred.
    expect(reloaded && reloaded->displayName() == cleanTitle,
           QStringLiteral("l'affichage prefere le titre au premier message"));
    // A removal the disk refuses says why under the check that sees the conversation stay.
    const std::optional<QString> notDeleted = pm.deleteConversation(c);
    expect(!findConversation(pm.loadConversations(discussions.id), c.id),
           QStringLiteral("supprimer la conversation efface aussi son titre"),
           notDeleted.value_or(QString()));

    // The user's own file, read and edited in place.
    const auto firstRead = pm.readFile(real, QStringLiteral("notes.txt"));
    expect(firstRead.ok() && *firstRead == initialText,
           QStringLiteral("les fichiers existants se lisent"));

    (void)co_await pm.checkpoint(real, QStringLiteral("avant modification"));
    // The context is filled by hand so that the tools work on the linked project instead of the
    // fixture's. It holds a plain pointer to the manager, which belongs to the fixture.
    ToolContext direct;
    direct.pm = &pm;
    direct.projectId = real;
    // Replaces one word, turning "contenu initial" into "contenu modifie". The checkpoint just
    // above holds the text as it was before, which the restore further down needs.
    ToolCall edit = onPath(QStringLiteral("edit"), QStringLiteral("notes.txt"));
    edit.old = QStringLiteral("initial");
    edit.new_ = QStringLiteral("modifie");
    ToolResult r = co_await executeTool(edit, direct);
    expect(!r.isError, QStringLiteral("l'edition d'un vrai fichier fonctionne"), r.output);
    // Read straight from the folder and not through the manager, so the check proves that the
    // user's file itself changed.
    const auto edited = readFromDisk(notes);
    expect(edited && edited->contains(QLatin1String("modifie")),
           QStringLiteral("la modification est reellement sur le disque"));

    r = co_await executeTool(onPath(QStringLiteral("read"), QStringLiteral("../../etc/passwd")),
                             direct);
    expect(r.isError, QStringLiteral("l'evasion du dossier reel est refusee"), r.output);

    // Restore points of a linked folder live beside the project, never in the folder.
    (void)co_await pm.checkpoint(real, QStringLiteral("apres modification"));
    // Placed after the second checkpoint, when a repository created in the folder by either of
    // them would be there to see.
    expect(!QFileInfo::exists(QDir(folder).filePath(QStringLiteral(".git"))),
           QStringLiteral("AUCUN .git n'est plante dans le dossier de l'utilisateur"));
    const QList<Checkpoint> points = co_await pm.checkpoints(real);
    expect(points.size() > 1, QStringLiteral("les instantanes du dossier reel existent"),
           QString::number(points.size()));
    // Searched by label, so the check does not depend on the order in which the points are listed.
    const auto before = std::find_if(points.begin(), points.end(), [](const Checkpoint& point) {
        return point.label == QLatin1String("avant modification");
    });
    // Without this point there is nothing to restore. The labels that do exist go into the failure
    // detail.
    if (before == points.end()) {
        QStringList labels;
        for (const Checkpoint& point : points)
            labels.append(point.label);
        expect(false, QStringLiteral("le point 'avant modification' existe"),
               labels.join(QStringLiteral(", ")));
    } else {
        const RestoreOutcome restored = co_await pm.restore(real, before->id);
        expect(bool(restored), QStringLiteral("la restauration s'applique au vrai dossier"),
               restored.failure.value_or(QString()));
        // The file held "modifie" until now, so finding the initial text again shows that the
        // restore wrote to it. An unreadable file compares unequal and fails.
        expect(readFromDisk(notes) == initialText,
               QStringLiteral("le vrai fichier revient a son etat d'origine"));
    }

    // These calls are judged and not run, so a and b need not exist. The flag is true for a real
    // folder and false for the sandbox.
    ToolCall move = onPath(QStringLiteral("move"), QStringLiteral("a"));
    move.to = QStringLiteral("b");
    ToolCall shell;
    shell.tool = QStringLiteral("execute");
    shell.command = QStringLiteral("ls");
    expect(consent(onPath(QStringLiteral("write"), QStringLiteral("a")), true),
           QStringLiteral("ecrire dans un vrai dossier demande l'accord"));
    expect(consent(onPath(QStringLiteral("edit"), QStringLiteral("a")), true),
           QStringLiteral("modifier dans un vrai dossier demande l'accord"));
    expect(consent(move, true), QStringLiteral("deplacer dans un vrai dossier demande l'accord"));
    expect(!consent(onPath(QStringLiteral("read"), QStringLiteral("a")), true),
           QStringLiteral("lire reste libre partout"));
    // The same write as above with the flag off: the kind of workspace alone changes the answer.
    expect(!consent(onPath(QStringLiteral("write"), QStringLiteral("a")), false),
           QStringLiteral("ecrire dans le bac a sable reste libre"));
    // Tested with the flag off, the setting in which a write goes through without asking.
    expect(consent(shell, false), QStringLiteral("le shell demande l'accord partout"));

    if (const std::optional<Project> project = pm.project(real)) {
        std::ignore = pm.deleteProject(*project);
        // Has to come before the folder is removed below, since that clean-up takes the file away
        // as well.
        expect(QFileInfo::exists(notes),
               QStringLiteral("supprimer le projet laisse le vrai dossier intact"));
    } else {
        expect(false, QStringLiteral("le projet du dossier reel est introuvable"), real);
    }
    (void)QDir(folder).removeRecursively();
}

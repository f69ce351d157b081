// Every record the application reads back, files and values of the settings file, under every
// kind of damage: the program says it cannot
// read it, the operations that write that file never lose its bytes, and a new start says so
// again.

#include "agent/MemoireUtilisateur.h"
#include "agent/ToolFrame.h"
#include "backends/mcp/MCPRegistry.h"
#include "core/AppPaths.h"
#include "core/RecordFile.h"
#include "core/SettingsRecord.h"
#include "core/SettingsWrite.h"
#include "mail/engine/BureauModel.h"
#include "mail/engine/CourrielStore.h"
#include "missions/MissionQueue.h"
#include "models/UsageStore.h"
#include "store/ProjectStore.h"
#include "support/QtPrinters.h"
#include "support/TestFiles.h"

#include <QDir>
#include <QFileInfo>
#include <QSettings>
#include <QSignalSpy>
#include <functional>
#include <gtest/gtest.h>
#include <qcoro/qcorotask.h>

namespace {

enum class Damage {
    cutBy25Bytes,
    notJson,
    empty,
    wrongType,
    binary,
    notUtf8,
    // Bytes that are not UTF-8 written into the settings file itself, as a hand edit leaves
    // them: the settings reader gives them as "?".
    notUtf8InTheFile,
    // A folder in the file's place, which no write replaces.
    folder
};

enum class Kind {
    conversation,
    conversationReadAtStart, // by the background read, its project listed first
    titles,
    projectRecord,
    memory,
    mcp,
    missions,
    deskTurns,   // a value of the settings file
    mailSenders, // a value of the settings file
    usageLedger,
    settingsFile, // the settings file itself
};

// The records kept as values of the settings file, under their key.
std::optional<QString> settingsKey(Kind kind) {
    if (kind == Kind::deskTurns) return BureauModel::cleTours;
    if (kind == Kind::mailSenders) return CourrielStore::cleTitulaires;
    return std::nullopt;
}

struct Case {
    std::string name;
    Kind kind;
    Damage damage;
};

void PrintTo(const Case& c, std::ostream* os) {
    *os << c.name;
}

QByteArray damaged(const QByteArray& original, Damage damage, Kind kind) {
    switch (damage) {
    case Damage::cutBy25Bytes:
        return original.chopped(25);
    case Damage::notJson:
        return "ceci n'est pas du JSON";
    case Damage::empty:
        return "";
    case Damage::wrongType:
        return kind == Kind::conversation || kind == Kind::conversationReadAtStart ||
                       kind == Kind::deskTurns || kind == Kind::missions
                   ? QByteArray(R"({"role":"user","content":"x"})")
                   : QByteArray(R"(["a","b"])");
    case Damage::binary:
        return QByteArray("\x89PNG\r\n\x1a\n\0\0\0\rIHDR\xff\xd8", 18);
    case Damage::notUtf8: {
        // Every original holds "é": written in Latin-1, the rest stays as it was.
        QByteArray bytes = original;
        EXPECT_TRUE(bytes.contains("\xc3\xa9"));
        return bytes.replace("\xc3\xa9", "\xe9");
    }
    case Damage::folder:
        return {};
    case Damage::notUtf8InTheFile: {
        QByteArray bytes = original;
        const qsizetype at = bytes.indexOf("\xc3\xa9");
        EXPECT_GE(at, 0);
        return bytes.replace(at, 2, "\xff\xfe");
    }
    }
    return {};
}

ChatMessage message(const QString& role, const QString& content) {
    ChatMessage m;
    m.role = role;
    m.content = content;
    return m;
}

// One project with a linked folder, colour and instructions; two titled conversations; notes
// in the memory; one MCP server. Built by one store, as a previous run left them.
struct World {
    QString projectId;
    QString first;
    QString second;

    QString chat(const QString& name) const {
        return ProjectStore::projectFolder(projectId) + QStringLiteral("/chat/") + name;
    }
    QString path(Kind kind) const {
        if (const std::optional<QString> key = settingsKey(kind))
            return QSettings().fileName() + u'.' + *key;
        switch (kind) {
        case Kind::conversation:
        case Kind::conversationReadAtStart:
            return chat(first + QStringLiteral(".json"));
        case Kind::titles:
            return chat(QStringLiteral("titres.json"));
        case Kind::projectRecord:
            return ProjectStore::projectFolder(projectId) + QStringLiteral("/project.json");
        case Kind::memory:
            return MemoireUtilisateur::cheminParDefaut();
        case Kind::mcp:
            return MCPRegistry::defaultConfigPath();
        case Kind::missions:
            return QDir(AppPaths::dataDir()).filePath(QStringLiteral("missions.json"));
        case Kind::usageLedger:
            return QDir(AppPaths::dataDir()).filePath(QStringLiteral("usage.jsonl"));
        case Kind::settingsFile:
            return QSettings().fileName();
        case Kind::deskTurns:
        case Kind::mailSenders:
            break;
        }
        return {};
    }
};

Courriel mailFrom(const QString& sender) {
    Courriel mail;
    mail.expediteur = sender;
    mail.sujet = QStringLiteral("Réunion");
    mail.messageID = sender + QStringLiteral("-1");
    mail.date = QDateTime::currentDateTimeUtc();
    return mail;
}

World build() {
    World world;
    ProjectStore store;
    store.loadProjects();
    const QString linked = QDir::homePath() + QStringLiteral("/site");
    EXPECT_TRUE(QDir().mkpath(linked));
    world.projectId =
        store
            .createProject(QStringLiteral("Salon"), QStringLiteral("Sois bref, évite le jargon."),
                           QStringLiteral("qwen3:8b"), QStringLiteral("vert"), linked)
            ->id;
    Conversation first = store.createNewConversation(world.projectId);
    first.messages = {message("user", "Un café ?"), message("assistant", "Volontiers, merci.")};
    EXPECT_EQ(store.saveConversation(first), std::nullopt);
    Conversation second = store.createNewConversation(world.projectId);
    second.messages = {message("user", "Et après ?")};
    EXPECT_EQ(store.saveConversation(second), std::nullopt);
    EXPECT_EQ(store.renommerConversation(first, QStringLiteral("Café du matin")), std::nullopt);
    EXPECT_EQ(store.renommerConversation(second, QStringLiteral("La suite")), std::nullopt);
    world.first = first.id;
    world.second = second.id;
    EXPECT_EQ(MemoireUtilisateur::ecrire(QStringLiteral("Prénom : Alix ; aime le concis")),
              std::nullopt);
    writeFile(MCPRegistry::defaultConfigPath(),
              R"({"serveurs": {"calc": {"command": "/usr/bin/python3", "args": ["é.py"]}}})");
    {
        MissionQueue missions(world.path(Kind::missions), false);
        EXPECT_EQ(missions.enqueue(world.projectId, QStringLiteral("Résume la journée")),
                  std::nullopt);
    }
    // The desk keeps a draft to send, and the senders of the fetched mails.
    CourrielStore mail;
    BureauModel desk(mail);
    desk.setTours(
        {Tour{QUuid::createUuid(), TourRole::secretaire, QStringLiteral("Voici"),
              QDateTime::currentDateTimeUtc(),
              Tour::Brouillon{QStringLiteral("m1"), QStringLiteral("andré@exemple.fr"),
                              QStringLiteral("Re: Réunion"), QStringLiteral("Très bien, à demain."),
                              EtatBrouillon::propose}}});
    desk.sauverTours();
    EXPECT_TRUE(desk.echecSauvegarde().isEmpty());
    QList<Courriel> fetched{mailFrom(QStringLiteral("andré@exemple.fr"))};
    mail.distinguer(fetched);
    // One answer in the usage ledger.
    StreamStats stats;
    stats.promptTokens = 1200;
    stats.generated = 80;
    UsageStore(world.path(Kind::usageLedger))
        .record(world.projectId, QStringLiteral("léger:8b"), stats, 2.5);
    return world;
}

// What the record holds now: the file's bytes, or the value's under its key.
QByteArray heldBytes(Kind kind, const World& world) {
    if (const std::optional<QString> key = settingsKey(kind))
        return SettingsRecord::storedBytes(*key);
    return contentOf(world.path(kind));
}

// The settings file with the first "é" of the value under `key` made of two bytes that are not
// UTF-8, written in the file as they are.
void writeRawBytes(const QString& key) {
    const QString path = QSettings().fileName();
    QByteArray file = contentOf(path);
    const qsizetype line = file.indexOf("\n" + key.toUtf8() + "=");
    ASSERT_GE(line, 0) << file.toStdString();
    const qsizetype at = file.indexOf("\\xc3\\xa9", line);
    ASSERT_GE(at, 0);
    ASSERT_LT(at, file.indexOf('\n', line + 1));
    file.replace(at, 8, "\xff\xfe");
    writeFile(path, file);
}

void damage(Kind kind, const World& world, const QByteArray& bytes, Damage how) {
    if (how == Damage::folder) {
        const QString path = world.path(kind);
        QSettings().sync();
        ASSERT_TRUE(QFile::remove(path));
        ASSERT_TRUE(QDir().mkpath(path + QStringLiteral("/occupe")));
        return;
    }
    if (how == Damage::notUtf8InTheFile) {
        writeRawBytes(*settingsKey(kind));
        // What the settings reader holds is the file's again.
        QSettings().sync();
        return;
    }
    if (const std::optional<QString> key = settingsKey(kind)) {
        QSettings settings;
        settings.setValue(*key, bytes);
        settings.sync();
        return;
    }
    writeFile(world.path(kind), bytes);
}

ToolResult memoryTool(const QString& content) {
    ToolCall call;
    call.tool = QStringLiteral("memoire");
    call.content = content;
    return QCoro::waitFor(executeTool(call, ToolContext{}));
}

// Whether the damaged bytes are still on disk: at their place, or in a copy kept beside it.
bool stillOnDisk(Kind kind, const World& world, const QByteArray& bytes, Damage how) {
    const QString path = world.path(kind);
    if (how == Damage::folder)
        return QFileInfo(path).isDir() && QFileInfo::exists(path + QStringLiteral("/occupe"));
    if (settingsKey(kind)) {
        QSettings().sync();
        if (heldBytes(kind, world) == bytes) return true;
    } else if (QFileInfo(path).isFile() && contentOf(path) == bytes) {
        return true;
    }
    for (const QString& copy : RecordFile::keptCopies(path)) {
        if (contentOf(copy) == bytes) return true;
    }
    return false;
}

// What the program says about the file after a start; empty when it says nothing.
QString noticeAfterStart(Kind kind, const World& world) {
    ProjectStore store;
    store.loadProjects();
    switch (kind) {
    case Kind::conversation: {
        const std::optional<Conversation> read = store.conversation(world.projectId, world.first);
        return read ? read->illisible.value_or(QString()) : QStringLiteral("(gone)");
    }
    case Kind::conversationReadAtStart: {
        // Listed first, as the discussions and the projects of pinned conversations are; the
        // messages then come from the background read.
        (void)store.conversationsOf(world.projectId);
        QSignalSpy loaded(&store, &ProjectStore::messagesLoaded);
        store.loadMessagesInBackground();
        EXPECT_TRUE(loaded.wait(10000));
        for (const Conversation& read : store.conversationsOf(world.projectId))
            if (read.id == world.first) {
                // Read: its messages, or their digest when they could be read.
                EXPECT_TRUE(read.messagesLoaded || read.digest);
                return read.illisible.value_or(QString());
            }
        return QStringLiteral("(gone)");
    }
    case Kind::missions: {
        const MissionQueue missions(world.path(Kind::missions), false);
        return missions.unreadableCopy().value_or(QString());
    }
    case Kind::deskTurns:
    case Kind::mailSenders: {
        CourrielStore mail;
        return BureauModel(mail).illisible();
    }
    case Kind::usageLedger:
        return UsageStore(world.path(Kind::usageLedger)).problem();
    case Kind::settingsFile:
        return SettingsWrite::fileProblem().value_or(QString());
    case Kind::titles:
        return ProjectStore::titresIllisibles(world.projectId).value_or(QString());
    case Kind::projectRecord: {
        const std::optional<Project> project = store.project(world.projectId);
        return project && project->recordUnreadable ? QStringLiteral("record") : QString();
    }
    case Kind::memory:
        return MemoireUtilisateur::blocPourPrompt().startsWith(
                   QStringLiteral("MEMOIRE UTILISATEUR — illisible : "))
                   ? MemoireUtilisateur::blocPourPrompt()
                   : QString();
    case Kind::mcp:
        return MCPRegistry().configProblem().value_or(QString());
    }
    return {};
}

// The operations that write the file, as the window, the agent and the sidebar do them.
void writeThatFile(Kind kind, const World& world, Damage how) {
    ProjectStore store;
    store.loadProjects();
    switch (kind) {
    case Kind::conversationReadAtStart:
    case Kind::conversation: {
        // What the engine saves after a request typed into the open conversation.
        Conversation typed;
        typed.id = world.first;
        typed.project = world.projectId;
        typed.messages = {message("user", "Nouvelle question")};
        EXPECT_EQ(store.saveConversation(typed), std::nullopt);
        const std::optional<Conversation> stored = store.conversation(world.projectId, world.first);
        ASSERT_TRUE(stored);
        EXPECT_EQ(stored->messages, typed.messages);
        EXPECT_FALSE(stored->damaged);
        // Said as soon as the old bytes have moved: where they now are.
        ASSERT_TRUE(stored->illisible);
        EXPECT_TRUE(RecordFile::isKeptCopy(*stored->illisible));
        break;
    }
    case Kind::titles: {
        // The automatic title after a turn, then a rename from the sidebar.
        Conversation second;
        second.id = world.second;
        second.project = world.projectId;
        EXPECT_EQ(store.renommerConversation(second, QStringLiteral("Titre automatique")),
                  std::nullopt);
        EXPECT_EQ(store.renommerConversation(second, QStringLiteral("Renommée")), std::nullopt);
        EXPECT_EQ(store.conversation(world.projectId, world.second)->titre, "Renommée");
        break;
    }
    case Kind::projectRecord: {
        const auto refused = [&](const std::function<void(Project&)>& edit) {
            const std::optional<QString> failure = store.updateProject(world.projectId, edit);
            ASSERT_TRUE(failure);
            EXPECT_TRUE(failure->contains(QStringLiteral("illisible"))) << failure->toStdString();
        };
        // A colour pick, the settings sheet's "Enregistrer", a model pick in the composer.
        refused([](Project& p) { p.couleur = QStringLiteral("rose"); });
        refused([](Project& p) {
            p.name = QStringLiteral("Salon");
            p.description = QString();
            p.model = QStringLiteral("gemma4:12b");
        });
        refused([](Project& p) { p.model = QStringLiteral("autre:1b"); });
        break;
    }
    case Kind::memory: {
        const ToolResult written = memoryTool(QStringLiteral("Prénom : Alix"));
        EXPECT_FALSE(written.isError) << written.output.toStdString();
        EXPECT_TRUE(written.output.contains(QStringLiteral("illisible, est garde sous ")))
            << written.output.toStdString();
        break;
    }
    case Kind::mcp:
        // Never written by the application once it exists.
        (void)MCPRegistry().configProblem();
        break;
    case Kind::missions: {
        MissionQueue missions(world.path(Kind::missions), false);
        EXPECT_EQ(missions.enqueue(world.projectId, QStringLiteral("Range le bureau")),
                  std::nullopt);
        break;
    }
    case Kind::deskTurns: {
        // A new turn saved, then a keystroke's save.
        CourrielStore mail;
        BureauModel desk(mail);
        desk.setTours({Tour{QUuid::createUuid(), TourRole::utilisatrice, QStringLiteral("Relève"),
                            QDateTime::currentDateTimeUtc(), std::nullopt}});
        desk.sauverTours();
        desk.sauverTours();
        break;
    }
    case Kind::mailSenders: {
        // The next fetch's senders.
        CourrielStore mail;
        QList<Courriel> fetched{mailFrom(QStringLiteral("zoe@exemple.fr"))};
        mail.distinguer(fetched);
        break;
    }
    case Kind::usageLedger: {
        // The next answer's counts.
        UsageStore usage(world.path(Kind::usageLedger));
        StreamStats stats;
        stats.promptTokens = 300;
        stats.generated = 20;
        usage.record(world.projectId, QStringLiteral("léger:8b"), stats, 1.0);
        if (how == Damage::folder)
            EXPECT_TRUE(usage.problem().contains(QStringLiteral("n'a pas ete enregistree")))
                << usage.problem().toStdString();
        break;
    }
    case Kind::settingsFile: {
        // A setting changed, then a record of the desk.
        const std::optional<QString> refused =
            SettingsWrite::set(QStringLiteral("defaultModel"), QStringLiteral("autre:1b"));
        ASSERT_TRUE(refused);
        EXPECT_TRUE(refused->contains(QSettings().fileName())) << refused->toStdString();
        CourrielStore mail;
        BureauModel desk(mail);
        desk.sauverTours();
        EXPECT_FALSE(desk.echecSauvegarde().isEmpty());
        break;
    }
    }
}

class UnreadableFiles : public testing::TestWithParam<Case> {};

TEST_P(UnreadableFiles, AreSaidKeptAndNeverWrittenOver) {
    const Kind kind = GetParam().kind;
    const World world = build();
    const QByteArray bytes = damaged(heldBytes(kind, world), GetParam().damage, kind);
    damage(kind, world, bytes, GetParam().damage);
    ASSERT_EQ(heldBytes(kind, world), bytes);
    if (GetParam().damage == Damage::notUtf8InTheFile) {
        // The window stores a setting of its own before the desk reads its records: the whole
        // file is written again, the damaged value with its own bytes.
        ASSERT_EQ(SettingsWrite::set(QStringLiteral("korvuOngletSidebar"), QStringLiteral("agent")),
                  std::nullopt);
        ASSERT_EQ(heldBytes(kind, world), bytes);
        EXPECT_FALSE(contentOf(QSettings().fileName()).contains("??"));
    }

    const QString before = noticeAfterStart(kind, world);
    EXPECT_FALSE(before.isEmpty()) << "read as if nothing were wrong";
    // A start writes nothing over the damaged bytes (missions and the desk's records keep them
    // aside as they are read).
    EXPECT_TRUE(stillOnDisk(kind, world, bytes, GetParam().damage));
    if (kind != Kind::missions && kind != Kind::usageLedger)
        EXPECT_EQ(heldBytes(kind, world), bytes);

    writeThatFile(kind, world, GetParam().damage);
    EXPECT_TRUE(stillOnDisk(kind, world, bytes, GetParam().damage))
        << "the damaged bytes were written over";

    // The memory written anew holds the new note; its old bytes stay in their copy.
    if (kind == Kind::memory) return;
    const QString after = noticeAfterStart(kind, world);
    EXPECT_FALSE(after.isEmpty()) << "not said again at the next start";
    // Where nothing was written the notice is the same; where something was, it names the copy.
    if (kind == Kind::projectRecord || kind == Kind::mcp || kind == Kind::settingsFile)
        EXPECT_EQ(after, before);
    if (kind == Kind::usageLedger && GetParam().damage != Damage::folder) {
        // The new answer starts a file of its own; the copy named holds the old bytes.
        const QStringList copies = RecordFile::keptCopies(world.path(kind));
        ASSERT_EQ(copies.size(), 1);
        EXPECT_EQ(contentOf(copies.first()), bytes);
        EXPECT_TRUE(after.contains(copies.first())) << after.toStdString();
        EXPECT_EQ(UsageStore::load(world.path(kind)).size(), 1);
    }
    if (kind == Kind::conversation || kind == Kind::conversationReadAtStart ||
        kind == Kind::titles || kind == Kind::missions)
        EXPECT_EQ(contentOf(after), bytes);
    if (settingsKey(kind)) {
        const std::optional<QString> copy = SettingsRecord::lastCopy(*settingsKey(kind));
        ASSERT_TRUE(copy);
        EXPECT_EQ(contentOf(*copy), bytes);
        EXPECT_TRUE(after.contains(*copy)) << after.toStdString();
    }
}

// Every kind of damage that makes each file unreadable. A cut, text that is not JSON, an empty
// file or JSON of another type are still notes for the memory, which is plain text; an empty
// "chat_<n>.json" is the claim of a number, with no bytes to lose.
std::vector<Case> cases() {
    const std::vector<std::pair<const char*, Kind>> kinds{
        {"Conversation", Kind::conversation},
        {"ConversationReadAtStart", Kind::conversationReadAtStart},
        {"Titles", Kind::titles},
        {"ProjectRecord", Kind::projectRecord},
        {"Memory", Kind::memory},
        {"Mcp", Kind::mcp},
        {"Missions", Kind::missions},
        {"DeskTurns", Kind::deskTurns},
        {"MailSenders", Kind::mailSenders},
        {"UsageLedger", Kind::usageLedger},
        {"SettingsFile", Kind::settingsFile}};
    const std::vector<std::pair<const char*, Damage>> damages{
        {"CutBy25Bytes", Damage::cutBy25Bytes},
        {"NotJson", Damage::notJson},
        {"Empty", Damage::empty},
        {"WrongType", Damage::wrongType},
        {"Binary", Damage::binary},
        {"NotUtf8", Damage::notUtf8},
        {"NotUtf8InTheFile", Damage::notUtf8InTheFile},
        {"Folder", Damage::folder}};
    std::vector<Case> list;
    for (const auto& [kindName, kind] : kinds) {
        for (const auto& [damageName, damage] : damages) {
            if (kind == Kind::memory && damage != Damage::binary && damage != Damage::notUtf8)
                continue;
            if ((kind == Kind::conversation || kind == Kind::conversationReadAtStart) &&
                damage == Damage::empty)
                continue;
            // An empty value of the settings file is no record: nothing is lost.
            if (settingsKey(kind) && damage == Damage::empty) continue;
            if (!settingsKey(kind) && damage == Damage::notUtf8InTheFile) continue;
            // The ledger skips a line that is no record; a file that is not UTF-8 or no file at
            // all is damage. The settings file is damaged as a whole: a folder in its place.
            if (kind == Kind::usageLedger && damage != Damage::notUtf8 &&
                damage != Damage::binary && damage != Damage::folder)
                continue;
            if (kind == Kind::settingsFile && damage != Damage::folder) continue;
            if (damage == Damage::folder && kind != Kind::settingsFile && kind != Kind::usageLedger)
                continue;
            list.push_back({std::string(kindName) + damageName, kind, damage});
        }
    }
    return list;
}

INSTANTIATE_TEST_SUITE_P(Table, UnreadableFiles, testing::ValuesIn(cases()),
                         [](const auto& info) { return info.param.name; });

} // namespace

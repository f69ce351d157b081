// Every file the application reads back, under every kind of damage: the program says it cannot
// read it, the operations that write that file never lose its bytes, and a new start says so
// again.

#include "agent/MemoireUtilisateur.h"
#include "agent/ToolFrame.h"
#include "backends/mcp/MCPRegistry.h"
#include "core/AppPaths.h"
#include "core/RecordFile.h"
#include "store/ProjectStore.h"
#include "support/QtPrinters.h"
#include "support/TestFiles.h"

#include <QDir>
#include <QFileInfo>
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
    notUtf8
};

enum class Kind {
    conversation,
    titles,
    projectRecord,
    memory,
    mcp
};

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
        return kind == Kind::conversation ? QByteArray(R"({"role":"user","content":"x"})")
                                          : QByteArray(R"(["a","b"])");
    case Damage::binary:
        return QByteArray("\x89PNG\r\n\x1a\n\0\0\0\rIHDR\xff\xd8", 18);
    case Damage::notUtf8: {
        // Every original holds "é": written in Latin-1, the rest stays as it was.
        QByteArray bytes = original;
        EXPECT_TRUE(bytes.contains("\xc3\xa9"));
        return bytes.replace("\xc3\xa9", "\xe9");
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
        switch (kind) {
        case Kind::conversation:
            return chat(first + QStringLiteral(".json"));
        case Kind::titles:
            return chat(QStringLiteral("titres.json"));
        case Kind::projectRecord:
            return ProjectStore::projectFolder(projectId) + QStringLiteral("/project.json");
        case Kind::memory:
            return MemoireUtilisateur::cheminParDefaut();
        case Kind::mcp:
            return MCPRegistry::defaultConfigPath();
        }
        return {};
    }
};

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
    return world;
}

ToolResult memoryTool(const QString& content) {
    ToolCall call;
    call.tool = QStringLiteral("memoire");
    call.content = content;
    return QCoro::waitFor(executeTool(call, ToolContext{}));
}

// Whether the damaged bytes are still on disk: at their place, or in a copy kept beside it.
bool stillOnDisk(const QString& path, const QByteArray& bytes) {
    if (QFileInfo(path).isFile() && contentOf(path) == bytes) return true;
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
void writeThatFile(Kind kind, const World& world) {
    ProjectStore store;
    store.loadProjects();
    switch (kind) {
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
    }
}

class UnreadableFiles : public testing::TestWithParam<Case> {};

TEST_P(UnreadableFiles, AreSaidKeptAndNeverWrittenOver) {
    const Kind kind = GetParam().kind;
    const World world = build();
    const QString path = world.path(kind);
    const QByteArray bytes = damaged(contentOf(path), GetParam().damage, kind);
    writeFile(path, bytes);

    const QString before = noticeAfterStart(kind, world);
    EXPECT_FALSE(before.isEmpty()) << "read as if nothing were wrong";
    // A start changes nothing on disk.
    EXPECT_EQ(contentOf(path), bytes);

    writeThatFile(kind, world);
    EXPECT_TRUE(stillOnDisk(path, bytes)) << "the damaged bytes were written over";

    // The memory written anew holds the new note; its old bytes stay in their copy.
    if (kind == Kind::memory) return;
    const QString after = noticeAfterStart(kind, world);
    EXPECT_FALSE(after.isEmpty()) << "not said again at the next start";
    // Where nothing was written the notice is the same; where something was, it names the copy.
    if (kind == Kind::projectRecord || kind == Kind::mcp) EXPECT_EQ(after, before);
    if (kind == Kind::conversation || kind == Kind::titles) EXPECT_EQ(contentOf(after), bytes);
}

// Every kind of damage that makes each file unreadable. A cut, text that is not JSON, an empty
// file or JSON of another type are still notes for the memory, which is plain text; an empty
// "chat_<n>.json" is the claim of a number, with no bytes to lose.
std::vector<Case> cases() {
    const std::vector<std::pair<const char*, Kind>> kinds{{"Conversation", Kind::conversation},
                                                          {"Titles", Kind::titles},
                                                          {"ProjectRecord", Kind::projectRecord},
                                                          {"Memory", Kind::memory},
                                                          {"Mcp", Kind::mcp}};
    const std::vector<std::pair<const char*, Damage>> damages{
        {"CutBy25Bytes", Damage::cutBy25Bytes},
        {"NotJson", Damage::notJson},
        {"Empty", Damage::empty},
        {"WrongType", Damage::wrongType},
        {"Binary", Damage::binary},
        {"NotUtf8", Damage::notUtf8}};
    std::vector<Case> list;
    for (const auto& [kindName, kind] : kinds) {
        for (const auto& [damageName, damage] : damages) {
            if (kind == Kind::memory && damage != Damage::binary && damage != Damage::notUtf8)
                continue;
            if (kind == Kind::conversation && damage == Damage::empty) continue;
            list.push_back({std::string(kindName) + damageName, kind, damage});
        }
    }
    return list;
}

INSTANTIATE_TEST_SUITE_P(Table, UnreadableFiles, testing::ValuesIn(cases()),
                         [](const auto& info) { return info.param.name; });

} // namespace

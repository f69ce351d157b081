#include "store/ProjectManager.h"
#include "store/ProjectStore.h"
#include "support/FileSizeLimit.h"
#include "support/QtPrinters.h"
#include "support/TestFiles.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSettings>
#include <fcntl.h>
#include <functional>
#include <gtest/gtest.h>
#include <linux/fs.h>
#include <memory>
#include <sys/ioctl.h>
#include <unistd.h>

// Each store write with the place it writes to refused: it gives its cause, and what the store
// holds afterwards is what a store started afresh on the same folder reads.

namespace {

// Keeps a file or folder from being changed, removed or written into, even by root, until
// destroyed: the permission bits alone do not stop the tests' root user.
class Immutable {
public:
    explicit Immutable(const QString& path)
        : m_path(path) {
        EXPECT_TRUE(setFlag(true)) << "cannot make " << path.toStdString() << " immutable";
    }
    ~Immutable() { setFlag(false); }
    Immutable(const Immutable&) = delete;
    Immutable& operator=(const Immutable&) = delete;

private:
    bool setFlag(bool on) const {
        const int fd = ::open(QFile::encodeName(m_path).constData(), O_RDONLY | O_NONBLOCK);
        if (fd < 0) return false;
        int flags = 0;
        bool done = ::ioctl(fd, FS_IOC_GETFLAGS, &flags) == 0;
        if (done) {
            flags = on ? (flags | FS_IMMUTABLE_FL) : (flags & ~FS_IMMUTABLE_FL);
            done = ::ioctl(fd, FS_IOC_SETFLAGS, &flags) == 0;
        }
        ::close(fd);
        return done;
    }

    QString m_path;
};

// A regular file where the store needs a folder; the folder, kept aside meanwhile, is put back
// when destroyed.
class FileInPlaceOfFolder {
public:
    explicit FileInPlaceOfFolder(const QString& path)
        : m_path(path) {
        EXPECT_TRUE(QDir().rename(path, aside()));
        writeFile(path, "not a folder");
    }
    ~FileInPlaceOfFolder() {
        QFile::remove(m_path);
        QDir().rename(aside(), m_path);
    }
    FileInPlaceOfFolder(const FileInPlaceOfFolder&) = delete;
    FileInPlaceOfFolder& operator=(const FileInPlaceOfFolder&) = delete;

private:
    QString aside() const { return m_path + QStringLiteral(".aside"); }

    QString m_path;
};

ChatMessage message(const QString& content) {
    ChatMessage m;
    m.role = QStringLiteral("user");
    m.content = content;
    return m;
}

QString projectDir(const QString& id) {
    return QDir(ProjectManager::rootDir()).filePath(id);
}

QStringList rootEntries() {
    return QDir(ProjectManager::rootDir())
        .entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot, QDir::Name);
}

// What a store holds, one line a project and one a conversation with messages (an empty one
// is a draft that no file holds yet), in a fixed order.
template <typename Store>
QStringList contents(const Store& store) {
    QList<Project> projects = store.projects();
    std::sort(projects.begin(), projects.end(),
              [](const Project& a, const Project& b) { return a.id < b.id; });
    QStringList lines;
    for (const Project& project : projects) {
        lines.append(QStringList{QStringLiteral("project"), project.id, project.name,
                                 project.description, project.model,
                                 project.couleur.value_or(QStringLiteral("-"))}
                         .join(u'|'));
        QStringList conversations;
        for (const Conversation& header : store.conversationsOf(project.id)) {
            const std::optional<Conversation> read = store.conversation(project.id, header.id);
            if (!read || read->messages.isEmpty()) continue;
            QStringList texts;
            for (const ChatMessage& m : read->messages)
                texts.append(m.content);
            conversations.append(QStringList{QStringLiteral("  conversation"), read->id,
                                             read->titre.value_or(QStringLiteral("-")),
                                             texts.join(u',')}
                                     .join(u'|'));
        }
        conversations.sort();
        lines += conversations;
    }
    return lines;
}

// What the case works on, made before the place is made unwritable.
struct Scene {
    ProjectManager& pm;
    QString project;
    Conversation conversation;
};

// The refusing fixture, held while the write runs.
using Fixture = std::shared_ptr<void>;

struct WriteCase {
    const char* name;
    std::function<Fixture(const Scene&)> refuse;
    std::function<std::optional<QString>(Scene&)> write;
    // Whether the write must fail; a case that must succeed checks the store as well.
    bool fails = true;
    // Whether the projects root must hold the same entries after the write.
    bool rootUnchanged = false;
};

void PrintTo(const WriteCase& c, std::ostream* os) {
    *os << c.name;
}

std::optional<QString> failureOf(const StoreResult<Project>& made) {
    if (made) return std::nullopt;
    return made.failure();
}

Fixture fullDisk(const Scene&) {
    // Smaller than any record or conversation the cases write.
    return std::make_shared<FileSizeLimit>(16);
}

Fixture immutable(const QString& path) {
    return std::make_shared<Immutable>(path);
}

const WriteCase writeCases[] = {
    {"CreateProjectOnAFullDisk", fullDisk,
     [](Scene& s) { return failureOf(s.pm.createProject("Atelier", "Notes")); }, true, true},
    {"CreateProjectInARootThatRefusesFolders",
     [](const Scene&) { return immutable(ProjectManager::rootDir()); },
     [](Scene& s) { return failureOf(s.pm.createProject("Atelier", "Notes")); }, true, true},
    {"CreateProjectOfAVeryLongName", [](const Scene&) { return Fixture(); },
     [](Scene& s) {
         const StoreResult<Project> made = s.pm.createProject(QString(256, u'n'), "Notes");
         if (!made) return std::optional<QString>(made.failure());
         EXPECT_EQ(made->name, QString(256, u'n')) << "the name shown stays whole";
         EXPECT_LE(QFile::encodeName(made->id).size(), 255);
         EXPECT_TRUE(QFileInfo(projectDir(made->id) + "/project.json").isFile());
         return std::optional<QString>();
     },
     false},
    {"RenameProjectOnAFullDisk", fullDisk,
     [](Scene& s) {
         return s.pm.updateProject(s.project, [](Project& p) { p.name = "Nouveau nom"; });
     }},
    {"UpdateSettingsInAFolderThatRefusesFiles",
     [](const Scene& s) { return immutable(projectDir(s.project)); },
     [](Scene& s) {
         return s.pm.updateProject(s.project, [](Project& p) {
             p.description = "Sois bref";
             p.model = "qwen3:8b";
         });
     }},
    {"PickColourOnAFullDisk", fullDisk,
     [](Scene& s) {
         return s.pm.updateProject(s.project,
                                   [](Project& p) { p.couleur = QStringLiteral("#ff8800"); });
     }},
    {"DeleteProjectInARootThatRefusesChanges",
     [](const Scene&) { return immutable(ProjectManager::rootDir()); },
     [](Scene& s) { return s.pm.deleteProject(*s.pm.project(s.project)); }, true, true},
    // The folder is moved aside whole before its removal stops at what cannot go: the project
    // is gone at once, never half there.
    {"DeleteProjectWhoseChatCannotGo",
     [](const Scene& s) { return immutable(projectDir(s.project) + "/chat"); },
     [](Scene& s) {
         const std::optional<QString> failure = s.pm.deleteProject(*s.pm.project(s.project));
         EXPECT_FALSE(s.pm.project(s.project));
         return failure;
     },
     false},
    {"RenameConversationOnAFullDisk", fullDisk,
     [](Scene& s) { return s.pm.renommerConversation(s.conversation, "Titre refuse"); }},
    {"RenameConversationInAChatThatRefusesFiles",
     [](const Scene& s) { return immutable(projectDir(s.project) + "/chat"); },
     [](Scene& s) { return s.pm.renommerConversation(s.conversation, "Titre refuse"); }},
    {"DeleteConversationInAChatThatRefusesRemoval",
     [](const Scene& s) { return immutable(projectDir(s.project) + "/chat"); },
     [](Scene& s) { return s.pm.deleteConversation(s.conversation); }},
    {"SaveConversationOnAFullDisk", fullDisk,
     [](Scene& s) {
         s.conversation.messages.append(message(QString(200, u'x')));
         return s.pm.saveConversation(s.conversation);
     }},
    {"SaveNewConversationWhereChatIsAFile",
     [](const Scene& s) {
         return std::make_shared<FileInPlaceOfFolder>(projectDir(s.project) + "/chat");
     },
     [](Scene& s) {
         Conversation fresh = s.pm.createNewConversation(s.project);
         fresh.messages.append(message("Bonjour"));
         return s.pm.saveConversation(fresh);
     }},
};

class ProjectStoreWrites : public testing::TestWithParam<WriteCase> {
protected:
    void SetUp() override {
        QSettings().remove("defaultModel");
        for (const Project& project : ProjectManager::shared().projects())
            EXPECT_FALSE(pm.deleteProject(project));
        QDir root(ProjectManager::rootDir());
        root.removeRecursively();
        root.mkpath(".");
        pm.loadProjects();
    }

    ProjectManager& pm = ProjectManager::shared();
};

} // namespace

TEST_P(ProjectStoreWrites, GivesItsCauseAndMemoryMatchesTheDisk) {
    const WriteCase& c = GetParam();
    Scene scene{pm, {}, {}};
    const StoreResult<Project> made = pm.createProject("Salon", "Avant", "gemma4:12b");
    ASSERT_TRUE(made) << made.failure().toStdString();
    scene.project = made->id;
    Conversation first = pm.createConversation(scene.project);
    first.messages = {message("premier")};
    ASSERT_FALSE(pm.saveConversation(first));
    ASSERT_FALSE(pm.renommerConversation(first, "Titre avant"));
    scene.conversation = *pm.conversation(scene.project, first.id);
    const QStringList before = contents(pm);
    const QStringList entriesBefore = rootEntries();

    std::optional<QString> failure;
    {
        const Fixture refusing = c.refuse(scene);
        failure = c.write(scene);
    }

    if (c.fails) {
        ASSERT_TRUE(failure) << "the refused write says nothing";
        EXPECT_FALSE(failure->trimmed().isEmpty()) << "the failure names no cause";
        EXPECT_EQ(contents(pm), before) << "a refused write changed the store";
    } else {
        EXPECT_EQ(failure, std::nullopt);
    }
    if (c.rootUnchanged) EXPECT_EQ(rootEntries(), entriesBefore) << "something was left behind";

    // A restart reads what the disk holds.
    ProjectStore restarted;
    restarted.loadProjects();
    EXPECT_EQ(contents(pm), contents(restarted));
}

INSTANTIATE_TEST_SUITE_P(Refused, ProjectStoreWrites, testing::ValuesIn(writeCases),
                         [](const testing::TestParamInfo<WriteCase>& info) {
                             return std::string(info.param.name);
                         });

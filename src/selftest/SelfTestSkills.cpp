#include "selftest/SelfTestSkills.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>

namespace {

// A file of the skills folder that the checks need, and what the run writes when the user's
// library lacks it: just what the checks look for.
struct NeededFile {
    const char* path;
    const char* fallback;
};

constexpr NeededFile neededSheets[] = {
    {"three-js/references/controles.md",
     "# Controles\n\nPointerLockControls pour une vue a la premiere personne : "
     "controls.lock() au clic, puis pointerLock gere la souris.\n"},
    {"three-js/references/physique-collisions.md",
     "# Physique et collisions\n\nUne boite englobante par objet, testee a chaque image.\n"},
    {"design-web/references/qa-navigateur.md",
     "# QA navigateur\n\nLa tournee de relecture : naviguer sur chaque page, capturer, "
     "corriger.\n"},
};

// Whole skills, copied with their folder.
constexpr NeededFile neededSkills[] = {
    {"directions-artistiques",
     "---\nnom: directions-artistiques\ndescription: Choisir une direction artistique.\n---\n\n"
     "# Directions artistiques\n\nUne direction par page : palette, typographie, rythme.\n"},
    {"dossier-savoir",
     "---\nnom: dossier-savoir\ndescription: Un dossier de savoir en une page.\n---\n\n"
     "# Dossier de savoir\n\nLe resultat tient dans une page dossier.html, sources a la fin.\n"},
};

bool writeSkillFile(const QString& path, const QByteArray& bytes) {
    if (!QDir().mkpath(QFileInfo(path).absolutePath())) return false;
    QFile file(path);
    return file.open(QIODevice::WriteOnly | QIODevice::Truncate) &&
           file.write(bytes) == bytes.size();
}

// Regular files only: a link in the user's library is not followed out of it.
bool copySkillFile(const QString& from, const QString& to) {
    const QFileInfo source(from);
    if (source.isSymLink() || !source.isFile()) return false;
    return QDir().mkpath(QFileInfo(to).absolutePath()) && QFile::copy(from, to);
}

bool copySkillFolder(const QString& from, const QString& to) {
    if (!QFileInfo(from + QStringLiteral("/SKILL.md")).isFile()) return false;
    bool copied = false;
    QDirIterator it(from, QDir::Files | QDir::NoSymLinks, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString file = it.next();
        copied |= copySkillFile(file, to + u'/' + QDir(from).relativeFilePath(file));
    }
    return copied;
}

} // namespace

void SelfTestSkills::provide(const QString& userSkills, const QString& runSkills) {
    const QDir user(userSkills);
    const QDir run(runSkills);
    for (const NeededFile& sheet : neededSheets) {
        const QString path = QString::fromUtf8(sheet.path);
        if (!copySkillFile(user.filePath(path), run.filePath(path)))
            (void)writeSkillFile(run.filePath(path), sheet.fallback);
    }
    for (const NeededFile& skill : neededSkills) {
        const QString name = QString::fromUtf8(skill.path);
        if (!copySkillFolder(user.filePath(name), run.filePath(name)))
            (void)writeSkillFile(run.filePath(name + QStringLiteral("/SKILL.md")), skill.fallback);
    }
}

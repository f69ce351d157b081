#include "selftest/SelfTestSkills.h"

#include "agent/SkillLibrary.h"
#include "core/Utf8File.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <optional>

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

// Why the program cannot read a file of the user's library as text, as it reads it (through
// links); nothing when it can.
std::optional<QString> unreadable(const QString& path, const QString& shown) {
    const QFileInfo info(path);
    if (!info.exists()) {
        return info.isSymLink() ? shown + QStringLiteral(" est un lien vers un fichier absent")
                                : shown + QStringLiteral(" manque");
    }
    if (!info.isFile()) return shown + QStringLiteral(" n'est pas un fichier");
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) return shown + QStringLiteral(" ne s'ouvre pas");
    if (!Utf8File::decode(file.readAll())) return shown + QStringLiteral(" n'est pas en UTF-8");
    return std::nullopt;
}

// Why the user's skill `name` does not load in the program, naming the file; nothing when it
// loads.
std::optional<QString> skillProblem(const QString& folder, const QString& name) {
    const QString skillFile = folder + QStringLiteral("/SKILL.md");
    if (const std::optional<QString> why = unreadable(skillFile, skillFile)) return why;
    const std::optional<Skill> skill = SkillLibrary::parse(skillFile);
    if (!skill) return skillFile + QStringLiteral(" n'a pas de contenu apres son en-tete");
    if (skill->name.toLower() != name)
        return skillFile + QStringLiteral(" porte le nom \u00ab ") + skill->name +
               QStringLiteral(" \u00bb");
    return std::nullopt;
}

// Why the program does not load the user's sheet: it reads only a file of the skill's
// references folder, a link included when it leads to a file of that same folder.
std::optional<QString> sheetProblem(const QString& path, const QString& shown) {
    if (const std::optional<QString> why = unreadable(path, shown)) return why;
    const QString folder = QFileInfo(QFileInfo(path).absolutePath()).canonicalFilePath();
    if (QFileInfo(QFileInfo(path).canonicalFilePath()).path() != folder)
        return shown + QStringLiteral(" est un lien hors de son dossier references");
    // A sheet without text loads as nothing: the check of its text would fail naming no file.
    if (Utf8File::read(path).value_or(QString()).trimmed().isEmpty())
        return shown + QStringLiteral(" est vide");
    return std::nullopt;
}

// Copied as the program reads it: through links.
bool copyRead(const QString& from, const QString& to) {
    QFile source(from);
    return source.open(QIODevice::ReadOnly) && writeSkillFile(to, source.readAll());
}

// The skill's SKILL.md and the sheets of its references folder that the program loads.
bool copySkillFolder(const QString& from, const QString& to) {
    if (!copyRead(from + QStringLiteral("/SKILL.md"), to + QStringLiteral("/SKILL.md")))
        return false;
    const QDir references(from + QStringLiteral("/references"));
    for (const QFileInfo& sheet : references.entryInfoList(QDir::Files, QDir::Name)) {
        if (sheet.suffix() != QLatin1String("md") || sheetProblem(sheet.filePath(), {})) continue;
        (void)copyRead(sheet.filePath(), to + QStringLiteral("/references/") + sheet.fileName());
    }
    return true;
}

QStringList& reported() {
    static QStringList problems;
    return problems;
}

} // namespace

void SelfTestSkills::provide(const QString& userSkills, const QString& runSkills) {
    reported().clear();
    const QDir user(userSkills);
    const QDir run(runSkills);
    for (const NeededFile& sheet : neededSheets) {
        const QString path = QString::fromUtf8(sheet.path);
        const QString from = user.filePath(path);
        if (!QFileInfo(from).exists() && !QFileInfo(from).isSymLink()) {
            (void)writeSkillFile(run.filePath(path), sheet.fallback);
            continue;
        }
        const std::optional<QString> why = sheetProblem(from, QStringLiteral("la fiche ") + from);
        if (!why && copyRead(from, run.filePath(path))) continue;
        reported().append(path.section(u'/', 0, 0) + u'/' + QFileInfo(path).completeBaseName() +
                          QStringLiteral(" \u2014 ") +
                          why.value_or(QStringLiteral("la copie a echoue")));
        (void)writeSkillFile(run.filePath(path), sheet.fallback);
    }
    for (const NeededFile& skill : neededSkills) {
        const QString name = QString::fromUtf8(skill.path);
        const QString from = user.filePath(name);
        if (!QFileInfo(from).exists() && !QFileInfo(from).isSymLink()) {
            (void)writeSkillFile(run.filePath(name + QStringLiteral("/SKILL.md")), skill.fallback);
            continue;
        }
        const std::optional<QString> why = skillProblem(from, name);
        if (!why && copySkillFolder(from, run.filePath(name))) continue;
        reported().append(name + QStringLiteral(" \u2014 ") +
                          why.value_or(QStringLiteral("la copie a echoue")));
        (void)writeSkillFile(run.filePath(name + QStringLiteral("/SKILL.md")), skill.fallback);
    }
}

QStringList SelfTestSkills::usersThatDoNotLoad() {
    return reported();
}

std::optional<QString> SelfTestSkills::ownText(const QString& name) {
    const QDir library(SkillLibrary::skillsDir());
    const qsizetype slash = name.indexOf(u'/');
    if (slash >= 0) {
        return Utf8File::read(library.filePath(name.left(slash) + QStringLiteral("/references/") +
                                               name.mid(slash + 1) + QStringLiteral(".md")));
    }
    const std::optional<Skill> skill =
        SkillLibrary::parse(library.filePath(name + QStringLiteral("/SKILL.md")));
    if (!skill) return std::nullopt;
    return skill->body;
}

/*
 * Turns folders on disk into skills for the agent: it finds and parses them, matches a requested
 * name and lists them for the prompt. `load`, `resolve` and `catalogue` get their skills from
 * `all`, which first writes the missing built-ins, so none of them needs a separate installation
 * step. `resolve` tries `load` and, when that finds nothing, reads the folder a second time to
 * compare names by edit distance. A name holding a slash makes `load` return one reference sheet
 * in the same form as a skill.
 */
#include "agent/SkillLibrary.h"

#include "core/AppPaths.h"
#include "core/DurableFile.h"
#include "core/Text.h"
#include "core/Utf8File.h"

#include <QDir>
#include <QFileInfo>
#include <algorithm>

namespace SkillLibrary {

// The built-in skills, by name, in installation order (SkillLibraryBuiltins.cpp).
const QList<std::pair<QString, QString>>& builtins();

namespace {

const QString skillFileName = QStringLiteral("SKILL.md");
const QString referencesFolder = QStringLiteral("references");

// Applied to what is asked for, so " Design-Web" becomes "design-web"; skill names are lowered
// where they are compared and keep their own case in results.
QString normalise(const QString& name) {
    return Text::trimmedAsciiBlanks(name).toLower();
}

// Splits at the first "/" that ends a non-empty part, leaving out empty parts: "a/b" and
// "/a/b" give a and b, "a//b" gives a and "/b", "a/" gives a alone.
QStringList splitAtFirstSlash(const QString& text) {
    QStringList parts;
    qsizetype start = 0;
    for (qsizetype i = 0; i < text.size(); ++i) {
        if (text.at(i) != QLatin1Char('/')) continue;
        // Tells a slash that closes a part from a leading one: in "/a/b" the slash at 0 closes
        // nothing and moves `start` to 1, then the one at 2 closes "a" and ends the loop, leaving
        // "b" as the rest.
        const bool appended = i > start;
        if (appended) parts.append(text.mid(start, i - start));
        start = i + 1;
        if (appended) break;
    }
    // The rest keeps its own slashes: "a/b/c" gives "a" and "b/c", a sheet name that
    // `sheetFileInside` refuses.
    if (start < text.size()) parts.append(text.mid(start));
    return parts;
}

// A sheet name from the model names one file of the references folder and nothing else: the
// real path of that file, read in place of the name so that the check holds for the read.
std::optional<QString> sheetFileInside(const QString& referencesDir, const QString& sheet) {
    if (sheet.contains(QLatin1Char('/')) || sheet.contains(QLatin1Char('\\')) ||
        sheet.contains(QStringLiteral("..")))
        return std::nullopt;
    // Both paths are resolved through symbolic links before the comparison: a link that leads out
    // of the folder gets another parent and is refused, while a folder itself reached through a
    // link still matches. A path that does not exist resolves to an empty string, hence the test
    // in between.
    const QString folder = QFileInfo(referencesDir).canonicalFilePath();
    const QString file =
        QFileInfo(QDir(referencesDir).filePath(sheet + QStringLiteral(".md"))).canonicalFilePath();
    if (folder.isEmpty() || file.isEmpty()) return std::nullopt;
    if (QFileInfo(file).path() != folder) return std::nullopt;
    return file;
}

} // namespace

QString skillsDir() {
    return QDir(AppPaths::dataDir()).filePath(QStringLiteral("skills"));
}

void installBuiltinsIfNeeded() {
    const QDir dir(skillsDir());
    QDir().mkpath(dir.path());
    for (const auto& [name, text] : builtins()) {
        const QString file = dir.filePath(name + QLatin1Char('/') + skillFileName);
        // An existing SKILL.md is left as it is, so changes made to it on disk survive the next
        // call.
        if (QFileInfo::exists(file)) continue;
        dir.mkpath(name);
        // One that cannot be written now is installed at the next start.
        (void)DurableFile::replace(file, text.toUtf8());
    }
}

std::optional<Skill> parse(const QString& skillFile) {
    const std::optional<QString> text = Utf8File::read(skillFile);
    if (!text) return std::nullopt;

    Skill skill;
    skill.url = QUrl::fromLocalFile(skillFile);
    const QString folderName = QFileInfo(skillFile).dir().dirName();
    std::optional<QString> name;
    // The search starts at 3, just after the opening dashes, so that a front matter closed on the
    // very next line is found too: `close` is then 3, no key is read and the body starts at 3 + 4
    // = 7, past the line break and the closing dashes. With no closing line, the whole text is the
    // body.
    const qsizetype close =
        text->startsWith(QStringLiteral("---")) ? text->indexOf(QStringLiteral("\n---"), 3) : -1;
    if (close >= 0) {
        const QStringList lines = text->mid(3, close - 3).split(QLatin1Char('\n'));
        for (const QString& line : lines) {
            // The first colon separates, so a value may hold others: "description: A : B" gives "A
            // : B". When a key is repeated, its last value wins.
            const qsizetype colon = line.indexOf(QLatin1Char(':'));
            if (colon < 0) continue;
            const QString key = Text::trimmedAsciiBlanks(line.left(colon)).toLower();
            const QString value = Text::trimmedAsciiBlanks(line.mid(colon + 1));
            if (key == QLatin1String("nom") || key == QLatin1String("name"))
                name = value;
            else if (key == QLatin1String("description"))
                skill.description = value;
        }
        skill.body = text->mid(close + 4).trimmed();
    } else {
        skill.body = *text;
    }
    // The folder name stands in when no name line was read.
    skill.name = name.value_or(folderName);
    if (skill.body.isEmpty()) return std::nullopt;
    return skill;
}

QList<Skill> all() {
    installBuiltinsIfNeeded();
    const QDir dir(skillsDir());
    QList<Skill> skills;
    // Entries are not filtered by kind: a stray file, or a folder without a usable SKILL.md, drops
    // out when `parse` returns nothing.
    const QStringList entries = dir.entryList(QDir::AllEntries | QDir::NoDotAndDotDot, QDir::Name);
    for (const QString& entry : entries) {
        if (std::optional<Skill> skill =
                parse(dir.filePath(entry + QLatin1Char('/') + skillFileName)))
            skills.append(*skill);
    }
    // A stable sort keeps skills of the same name in folder order; `load` takes the first match,
    // so the choice between duplicates depends on their folder names.
    std::stable_sort(skills.begin(), skills.end(),
                     [](const Skill& a, const Skill& b) { return a.name < b.name; });
    return skills;
}

QStringList references(const QString& skillName) {
    const QDir dir(QDir(skillsDir()).filePath(skillName + QLatin1Char('/') + referencesFolder));
    QStringList sheets;
    for (const QFileInfo& info : dir.entryInfoList(QDir::AllEntries | QDir::NoDotAndDotDot)) {
        // Drops the last suffix alone: "a.b.md" is listed as "a.b", and `sheetFileInside` adds
        // ".md" again to reach the file.
        if (info.suffix() == QLatin1String("md")) sheets.append(info.completeBaseName());
    }
    std::sort(sheets.begin(), sheets.end());
    return sheets;
}

std::optional<Skill> load(const QString& name) {
    const QString wanted = normalise(name);
    const QList<Skill> skills = all();

    if (wanted.contains(QLatin1Char('/'))) {
        const QStringList parts = splitAtFirstSlash(wanted);
        // "three-js/" leaves a single part and finds nothing, rather than falling back on the
        // skill itself.
        if (parts.size() != 2) return std::nullopt;
        const auto skill = std::find_if(skills.begin(), skills.end(), [&](const Skill& s) {
            return s.name.toLower() == parts.at(0);
        });
        if (skill == skills.end()) return std::nullopt;
        const QString referencesDir =
            QDir(skillsDir()).filePath(skill->name + QLatin1Char('/') + referencesFolder);
        const std::optional<QString> realFile = sheetFileInside(referencesDir, parts.at(1));
        if (!realFile) return std::nullopt;
        const std::optional<QString> text = Utf8File::read(*realFile);
        if (!text) return std::nullopt;
        // The sheet's text is taken whole, without looking for a front matter, and `url` keeps the
        // path as built from the skills folder, not the resolved one that was read.
        return Skill{
            skill->name + QLatin1Char('/') + parts.at(1),
            QStringLiteral("reference de ") + skill->name, *text,
            QUrl::fromLocalFile(QDir(referencesDir).filePath(parts.at(1) + QStringLiteral(".md")))};
    }

    const auto found = std::find_if(skills.begin(), skills.end(),
                                    [&](const Skill& s) { return s.name.toLower() == wanted; });
    if (found == skills.end()) return std::nullopt;
    Skill skill = *found;
    const QStringList sheets = references(skill.name);
    if (sheets.isEmpty()) return skill;
    QStringList calls;
    for (const QString& sheet : sheets) {
        calls.append(QStringLiteral("{\"tool\":\"skill\",\"name\":\"") + skill.name +
                     QLatin1Char('/') + sheet + QStringLiteral("\"}"));
    }
    // `skill` is a copy, so the list goes into the returned body and not into the file; its names
    // have the "<skill>/<sheet>" form split above.
    skill.body +=
        QStringLiteral("\n\nFICHES DE REFERENCE (charge celle qui correspond a ta tache) :\n") +
        calls.join(QLatin1Char('\n'));
    return skill;
}

std::optional<Skill> resolve(const QString& query) {
    if (std::optional<Skill> skill = load(query)) return skill;
    const QString wanted = normalise(query);
    // Two edits can change most of a three-letter word, so short queries need an exact name.
    if (Text::characterCount(wanted) < 4) return std::nullopt;
    std::optional<Skill> best;
    // One more than the largest distance accepted. The comparison below is strict, so the first
    // skill in name order wins a tie: "design-wb" is at 1 from "design-web", and another name at 1
    // further on would not replace it.
    int bestDistance = 3;
    for (const Skill& skill : all()) {
        const int distance = editDistance(wanted, skill.name.toLower());
        if (distance < bestDistance) {
            best = skill;
            bestDistance = distance;
        }
    }
    return best;
}

QString catalogue() {
    QStringList lines;
    for (const Skill& skill : all())
        lines.append(QStringLiteral("- ") + skill.name + QStringLiteral(" : ") + skill.description);
    return lines.join(QLatin1Char('\n'));
}

int editDistance(const QString& a, const QString& b) {
    const QStringList left = Text::characters(a);
    const QStringList right = Text::characters(b);
    if (right.isEmpty()) return int(left.size());
    // "web" and "design-web" differ by 7 characters and give 3, which means "too far" and not a
    // measured distance; `resolve` starts from 3 and so rejects it.
    if (std::abs(left.size() - right.size()) > 2) return 3;
    return Text::editDistance(left, right);
}

} // namespace SkillLibrary

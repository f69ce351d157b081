#pragma once

#include "agent/Skill.h"

#include <QList>
#include <QString>
#include <QStringList>
#include <optional>

// The skills shared by all projects: folders of the "skills" folder in the application data
// folder, each holding a SKILL.md and optionally a "references" folder of Markdown sheets.
// Stateless: every call reads the disk afresh, and installs the built-in skills when missing.
namespace SkillLibrary {

// "skills" in the application data folder.
QString skillsDir();

// Every parsable skill, sorted by name (built-ins installed first when missing).
QList<Skill> all();

// The skill of exactly that name (case and surrounding spaces ignored), its body followed by
// the calls that load its reference sheets; or, for "<skill>/<sheet>", that sheet.
std::optional<Skill> load(const QString& name);

// `load`, else the skill whose name is nearest within an edit distance of 2 (queries of at
// least 4 characters only).
std::optional<Skill> resolve(const QString& query);

// The skills section text of the agent prompt: "- <name> : <description>" per skill.
QString catalogue();

// Parses one SKILL.md; nothing when it is missing, not UTF-8, or has an empty body.
std::optional<Skill> parse(const QString& skillFile);

// The reference sheet names of a skill, sorted.
QStringList references(const QString& skillName);

// Levenshtein distance over user-perceived characters; 3 at once when the lengths differ by
// more than 2.
int editDistance(const QString& a, const QString& b);

// Writes each built-in skill whose SKILL.md is missing; never fails.
void installBuiltinsIfNeeded();

} // namespace SkillLibrary

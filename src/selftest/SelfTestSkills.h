#pragma once

#include <QString>
#include <QStringList>
#include <optional>

/// The skills and reference sheets that the workspace checks read besides the two built-in
/// skills, put in the run's private skills folder: each copied from the user's own library
/// when it is there, else a small one written for the run, so that those checks always run.
namespace SelfTestSkills {

/// Fills `runSkills` from `userSkills`, reading the user's files as the program does (through
/// links); where the user's skill or sheet does not load in the program, the run's own stands
/// in for it and usersThatDoNotLoad() says why. A write that fails is left out (its checks then
/// fail).
void provide(const QString& userSkills, const QString& runSkills);

/// The user's skills and sheets that the last provide() found the program cannot load, each
/// "<name> — <why>", the why naming the user's file.
[[nodiscard]] QStringList usersThatDoNotLoad();

/// The text the program must hand back for `name` (a skill, or "<skill>/<sheet>"), read from
/// the library's own file, whoever wrote it: a skill's SKILL.md after its header, a sheet
/// whole. Nothing when that file does not read. The checks compare what the program loads with
/// it, never with words of their own.
[[nodiscard]] std::optional<QString> ownText(const QString& name);

} // namespace SelfTestSkills

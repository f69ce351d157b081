#pragma once

#include <QString>
#include <QStringList>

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
/// "<name> — <why>".
[[nodiscard]] QStringList usersThatDoNotLoad();

} // namespace SelfTestSkills

#pragma once

#include <QString>

/// The skills and reference sheets that the workspace checks read besides the two built-in
/// skills, put in the run's private skills folder: each copied from the user's own library
/// when it is there, else a small one written for the run, so that those checks always run.
namespace SelfTestSkills {

/// Fills `runSkills` from `userSkills`; a copy or a write that fails is left out (its checks
/// then fail or skip).
void provide(const QString& userSkills, const QString& runSkills);

} // namespace SelfTestSkills

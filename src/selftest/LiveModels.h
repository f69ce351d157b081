#pragma once

#include <QString>
#include <QStringList>
#include <optional>

// Which of the installed models the live agent group works with.
namespace SelfTest::LiveModels {

/// The model under test: the first whose name begins with "gemma" (case-sensitive), else the
/// first one; nothing when none is installed.
std::optional<QString> testModel(const QStringList& installed);

/// The model a blocked turn hands over to: the first other than `testModel` whose name holds
/// "gemma" in any case and not "cloud"; else the first other one with neither "cloud" nor
/// "embed" in its name; nothing when there is none.
std::optional<QString> escalationModel(const QStringList& installed, const QString& testModel);

} // namespace SelfTest::LiveModels

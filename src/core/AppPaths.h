#pragma once

#include <QString>

/// Where the application keeps its data. Read from the environment on every call, so a test
/// (or a user) that changes HOME or the Documents folder is followed, never frozen at first use.
namespace AppPaths {

/// "ChatGPT/model/Korvu" under the Documents folder (~/Documents when there is none).
QString dataDir();

/// The folder that holds one folder per project.
QString projectsDir();

} // namespace AppPaths

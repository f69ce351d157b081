#pragma once

#include <QString>

/// Where the application keeps its data. Found again whenever HOME or XDG_CONFIG_HOME changed
/// since the last call, so a test that changes them is followed, never frozen at first use; the
/// Documents folder the user's settings name is read once per value of those variables.
namespace AppPaths {

/// "Korvu" under the Documents folder (~/Documents when there is none).
QString dataDir();

/// The folder that holds one folder per project.
QString projectsDir();

} // namespace AppPaths

#pragma once

#include <QString>

// The application data folder: the parent of the projects root, where the user memory and
// the skills live beside the "projects" folder.
namespace AppDataFolder {

QString path();

} // namespace AppDataFolder

#pragma once

#include <QString>
#include <filesystem>
#include <optional>

/// Small file-system helpers shared by the store's workspace and context operations:
/// paths for std::filesystem, presence tests that see links themselves, and strict UTF-8
/// reading of regular files.
namespace LocalFile {

std::filesystem::path toFs(const QString& path);
QString fromFs(const std::filesystem::path& path);

// True when something is at the location, a dangling link included.
bool exists(const QString& location);

} // namespace LocalFile

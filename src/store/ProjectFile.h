#pragma once

#include <QString>

/// One reference file of a project, as listed from the project's `files` folder.
/// Identity: `path`, the file's name within that folder.
struct ProjectFile {
    QString name;
    QString path;
    bool isDirectory = false;
    qint64 size = 0;

    bool operator==(const ProjectFile&) const = default;
};

size_t qHash(const ProjectFile& file, size_t seed = 0);

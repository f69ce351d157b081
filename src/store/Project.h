#pragma once

#include "store/ProjectFile.h"

#include <QDateTime>
#include <QList>
#include <QString>
#include <optional>

/// A project of the user: its folder identifier, display name, standing instructions,
/// model, folder colour and reference files. Built and kept by ProjectManager.
struct Project {
    QString id;
    QString name;
    QString description;
    QString model;
    std::optional<QString> couleur;
    QDateTime created;
    QList<ProjectFile> referenceFiles;
    // Its "project.json" is there but could not be read: the fields are the defaults, and
    // nothing is written over the file.
    bool recordUnreadable = false;

    // The folder holding every project folder.
    static QString rootDir();

    bool operator==(const Project&) const = default;
};

size_t qHash(const Project& project, size_t seed = 0);

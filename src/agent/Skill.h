#pragma once

#include <QHashFunctions>
#include <QString>
#include <QUrl>

// A skill: a Markdown sheet of working instructions the agent loads before a kind of task,
// or one reference sheet of a skill. Identified by its name in lists.
struct Skill {
    QString name;
    QString description;
    QString body;
    QUrl url; // the SKILL.md it came from, or the reference sheet's file

    friend bool operator==(const Skill&, const Skill&) = default;
};

size_t qHash(const Skill& skill, size_t seed = 0);

/*
 * Hashes a project over the same fields its equality compares, and takes the folder of all
 * projects from AppPaths.
 */
#include "store/Project.h"

#include "core/AppPaths.h"
#include "store/RecordHash.h"

QString Project::rootDir() {
    return AppPaths::projectsDir();
}

size_t qHash(const Project& project, size_t seed) {
    seed = qHashMulti(seed, project.id, project.name, project.description, project.model);
    seed = qHashOptional(project.couleur, seed);
    return qHashMulti(seed, project.created, project.referenceFiles, project.recordUnreadable);
}

/*
 * Hashes a reference file over the fields its equality compares.
 */
#include "store/ProjectFile.h"

#include <QHashFunctions>

size_t qHash(const ProjectFile& file, size_t seed) {
    return qHashMulti(seed, file.name, file.path, file.isDirectory, file.size);
}

/*
 * Hashes the same four fields that equality compares, so equal skills match.
 */
#include "agent/Skill.h"

size_t qHash(const Skill& skill, size_t seed) {
    return qHashMulti(seed, skill.name, skill.description, skill.body, skill.url);
}

/*
 * Hashes a tree entry over the same fields its equality compares.
 */
#include "store/FileNode.h"

#include "store/RecordHash.h"

size_t qHash(const FileNode& node, size_t seed) {
    seed = qHashMulti(seed, node.name, node.path, node.isDirectory, node.size);
    return qHashOptional(node.children, seed);
}

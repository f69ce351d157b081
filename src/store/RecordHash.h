#pragma once

#include <QHashFunctions>
#include <optional>

// Hashing of optional fields for the records' qHash: an absent value and a present one
// hash differently, so equal records always hash equally.
template <typename T>
size_t qHashOptional(const std::optional<T>& value, size_t seed) {
    return value ? qHash(*value, qHash(true, seed)) : qHash(false, seed);
}

#pragma once

#include <cstddef>

namespace HugePages {

// Strings and buffers of at least this many bytes are worth the hint.
constexpr std::size_t worthFrom = std::size_t(4) << 20;

/// Asks for huge pages under the whole 2 MB pages of a fresh block of `bytes` bytes, before it
/// is first written: touched page by page, a block of tens of megabytes costs thousands of page
/// faults, often more than the work written into it. Only a hint: nothing for a smaller block,
/// nothing without transparent huge pages.
void advise(void* data, std::size_t bytes);

} // namespace HugePages

#pragma once

/// The program's built-in self-tests, run by "--selftest": a banner, the groups of checks (one
/// line each, under a header per group), the totals, and the exit status 1 when any check
/// failed. The run works in a private data root made for it, so the user's projects, settings
/// and temporary folder are never touched. Main thread. Lives in a library of its own that the
/// program opens for "--selftest" (`libraryFile`, `entryName`): its checks reach the views' logic,
/// which no other headless mode maps.
namespace SelfTest {

inline constexpr const char* libraryFile = "libkorvu_selftest.so";
inline constexpr const char* entryName = "korvu_selftest_run";
/// The type of the library's entry: run().
using Entry = int (*)(bool live);

/// Runs every group, the last ones on the running application's event loop, stops the preview
/// servers and prints the totals; answers the exit status (0 when no check failed, 1 otherwise,
/// also when the run was interrupted). `live` adds the live agent group. Needs the application
/// object, and returns only when the run has ended.
int run(bool live);

} // namespace SelfTest

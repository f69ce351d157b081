#pragma once

/// The window application: the main window, its delegate and its QML views. Lives in a library
/// of its own that the program opens to show the window (`libraryFile`, `entryName`).
namespace WindowApplication {

inline constexpr const char* libraryFile = "libkorvu_window.so";
inline constexpr const char* entryName = "korvu_window_run";
/// The type of the library's entry: run().
using Entry = int (*)(int& argc, char** argv);

/// Opens the main window and runs until it closes; the exit status. Refuses at once, with a
/// message naming the fix, when there is no display to open it on.
int run(int& argc, char** argv);

} // namespace WindowApplication

#include "app/window/WindowApplication.h"

#include <QtGlobal>

// What the program calls once it has opened this library (WindowApplication::entryName).
extern "C" Q_DECL_EXPORT int korvu_window_run(int& argc, char** argv) {
    return WindowApplication::run(argc, argv);
}

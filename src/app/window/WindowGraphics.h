#pragma once

class QQmlEngine;
class QString;

/// The window's graphics, as web views will need them.
namespace WindowGraphics {

// Runs before the application object: Qt Quick draws with OpenGL, as the web engine's own set-up
// would ask. That set-up itself waits for the first web view, so the window starts without the
// web engine.
void prepare();

// Runs after the application object, before the window is made. On X11, as the first window
// is made, Qt makes a throwaway OpenGL context on the main thread only to learn whether it may
// draw from a thread of its own; making it waits for the graphics driver, which is loading on
// a thread of its own meanwhile. Of the drivers that probe turns away, the one still in use is
// nouveau (the others are Mesa before 10 and Chromium's remote GL): where no device runs it,
// the probe is skipped and Qt draws from its thread, as the probe would have let it.
void skipThreadingProbe();

// Whether a device of the kernel's DRM class folder (/sys/class/drm) is driven by nouveau.
bool nouveauDrivesADevice(const QString& drmFolder);

// Resolves the imports of the Qt Quick modules the window's views use, which opens their
// plugins' libraries: the library loader does one load at a time, and the views' own imports
// would otherwise wait for the graphics driver's.
void openQuickModules(QQmlEngine& engine);

// Runs after the application object, once the views' libraries are open: makes, on a thread of its
// own, the graphics context that the window's and the web views' contexts share. Making it loads
// the graphics driver, a long while the window's own work goes on meanwhile. Does nothing once
// started.
void startSharedContext();

// Runs before the window first draws: waits for that context and has every context made after
// it share with it (the window's, the web engine's), as the application object does when asked
// before it exists.
void useSharedContext();

} // namespace WindowGraphics

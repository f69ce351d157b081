#pragma once

class QQmlEngine;
class QQuickWindow;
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

// Runs after the application object, once the views' libraries are open: loads the graphics
// driver on a thread of its own (by making a context there and dropping it), a long while the
// window's own work goes on meanwhile. Does nothing once started.
void startDriverLoad();

// Runs before the window first draws: waits for that load.
void awaitDriverLoad();

// Whether an OpenGL renderer's name is one of a driver that draws on the processor: Mesa's
// llvmpipe, softpipe and swrast (also under another layer, such as zink), and WARP.
bool drawsOnTheProcessor(const QString& renderer);

// Runs after the application object, before the window is made; waits for the driver's load.
// Where OpenGL draws on the processor, Qt Quick draws with its own software renderer, which
// redraws only what changed: OpenGL there redraws the whole window at each frame of an
// animation, a tenth of a core for a small pulsing ring. A Qt Quick backend or graphics API the
// user named (QT_QUICK_BACKEND, QSG_RHI_BACKEND) is kept.
void chooseRenderer();

// Follows the context `window` draws with, from the render thread, while its scene graph is up;
// and has the web engine, when it first opens, call shareWithWindows first.
void followWindow(QQuickWindow& window);

// Makes the context every later one shares (the web engine's among them), itself sharing with the
// followed window's, so that the window can draw the textures of the web views' pages; until
// then no context is held for pages that may never show. Does nothing where the application
// object made one at its start.
void shareWithWindows();

} // namespace WindowGraphics

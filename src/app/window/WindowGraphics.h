#pragma once

/// The window's graphics, as web views will need them.
namespace WindowGraphics {

// Runs before the application object: its graphics contexts are shared (the web engine's
// share one with the window's) and Qt Quick draws with OpenGL, as the web engine's own set-up
// would ask. That set-up itself waits for the first web view, so the window starts without the
// web engine.
void prepare();

} // namespace WindowGraphics

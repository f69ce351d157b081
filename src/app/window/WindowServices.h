#pragma once

#include "ui/main/AppView.h"

/// What the main window's root view is given by the application: the model server's check
/// and the mission queue's pump for its periodic work, the server's refresh and relaunch, and
/// the server's state that the window shows.
namespace WindowServices {

AppView::Services services();

} // namespace WindowServices

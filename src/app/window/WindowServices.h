#pragma once

#include "ui/main/AppView.h"

/// What the main window's root view is given by the application: the model server's check
/// and the mission queue's pump for its periodic work, the server's refresh and relaunch, and
/// the server's state that the window shows, and the mail desk.
namespace WindowServices {

AppView::Services services();

/// The mail area's controller owned by `parent`, the mail desk's library opened on the first
/// call; null, the reason printed, when it cannot be.
QObject* mailDesk(QObject* parent);

} // namespace WindowServices

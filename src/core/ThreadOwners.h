#pragma once

#include <QObject>

/// The holder of the objects that own a thread of their own, such as a network access manager
/// and its HTTP thread. The program deletes it after its event loop and before its application
/// object: a thread still running once the application object is gone may post into an event
/// dispatcher that no longer exists, which crashes the process after its work is done.
namespace ThreadOwners {

/// The parent to give such an object; a child of the application object, made on first use.
QObject* holder();

/// Deletes the holder and everything under it; a later holder() starts a new one.
void destroyAll();

} // namespace ThreadOwners

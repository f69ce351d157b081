/*
 * Relays each post as one signal from a process-wide instance that is not deleted.
 */
#include "store/NotificationCenter.h"

NotificationCenter& NotificationCenter::shared() {
    static NotificationCenter* const instance = new NotificationCenter;
    return *instance;
}

void NotificationCenter::post(const QString& name, const QVariant& object) {
    emit posted(name, object);
}

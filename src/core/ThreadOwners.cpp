/*
 * Keeps one lazily made holder behind a QPointer, which reads null once the object is deleted,
 * whoever deletes it.
 */
#include "core/ThreadOwners.h"

#include <QCoreApplication>
#include <QPointer>

namespace {

QPointer<QObject>& current() {
    static QPointer<QObject> holder;
    return holder;
}

} // namespace

QObject* ThreadOwners::holder() {
    QPointer<QObject>& holder = current();
    if (!holder) holder = new QObject(QCoreApplication::instance());
    return holder;
}

void ThreadOwners::destroyAll() {
    delete current().data();
}

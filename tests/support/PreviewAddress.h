#pragma once

#include <QString>
#include <QUrl>

// The path of a preview address within the site: what follows the server's secret, which
// comes first in every address it hands out.
inline QString sitePath(const QUrl& address) {
    const QString path = address.path();
    const qsizetype second = path.indexOf(u'/', 1);
    return second < 0 ? QString() : path.mid(second);
}

#pragma once

// Loopback ports for tests: one for a server a test starts itself, or one where nothing answers.
// A port the kernel hands out for "any port" is free again once closed, and the next program
// that asks for any port may get it: a test server started later on it then fails to bind, or a
// "closed" port answers. These ports are taken below the kernel's range for such ports, where no
// other program is given one unasked.

#include <QFile>
#include <QHostAddress>
#include <QList>
#include <QRandomGenerator>
#include <QTcpServer>

namespace LoopbackPorts {

/// The lowest port the kernel hands out when a program asks for any port.
inline quint16 ephemeralStart() {
    QFile range(QStringLiteral("/proc/sys/net/ipv4/ip_local_port_range"));
    if (!range.open(QIODevice::ReadOnly)) return 32768;
    const int start = range.readAll().simplified().split(' ').value(0).toInt();
    return start > 0 && start <= 65535 ? quint16(start) : quint16(32768);
}

/// A port on 127.0.0.1 where nothing listens now and that no program is given unasked.
inline quint16 unused() {
    const quint16 low = 10000;
    const quint16 high = ephemeralStart();
    for (int attempt = 0; attempt < 200; ++attempt) {
        // Below the range when there is room there; otherwise any port the kernel picks.
        const quint16 port = high > low + 100
                                 ? quint16(QRandomGenerator::global()->bounded(int(low), int(high)))
                                 : quint16(0);
        QTcpServer probe;
        if (probe.listen(QHostAddress::LocalHost, port)) return probe.serverPort();
    }
    return 0;
}

/// `count` such ports, all different (each pick is free when made, so two picks in a row can
/// give one port twice); empty when there are not so many.
inline QList<quint16> unused(int count) {
    QList<quint16> ports;
    for (int attempt = 0; ports.size() < count && attempt < 200; ++attempt) {
        const quint16 port = unused();
        if (port == 0) return {};
        if (!ports.contains(port)) ports.append(port);
    }
    return ports.size() == count ? ports : QList<quint16>();
}

} // namespace LoopbackPorts

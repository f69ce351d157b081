#include "platform/WaylandInput.h"

#include "platform/OffscreenFallback.h"

#include <QDeadlineTimer>
#include <QSet>
#include <cerrno>
#include <cstring>
#include <poll.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

namespace {

// Object ids of the round trip: the display is always 1; the registry and the sync callback
// are the ids this client allocates first.
constexpr quint32 displayId = 1;
constexpr quint32 registryId = 2;
constexpr quint32 callbackId = 3;
// A message is at most this long on the wire.
constexpr quint32 largestMessage = 4096;

// The text-input managers Qt's Wayland platform binds (each reached through the first seat).
const QSet<QByteArray>& textInputManagers() {
    static const QSet<QByteArray> names{"zwp_text_input_manager_v1", "zwp_text_input_manager_v2",
                                        "zwp_text_input_manager_v4",
                                        "qt_text_input_method_manager_v1"};
    return names;
}

void putWord(QByteArray& out, quint32 word) {
    out.append(reinterpret_cast<const char*>(&word), sizeof word);
}

quint32 wordAt(const QByteArray& bytes, qsizetype at) {
    quint32 word = 0;
    std::memcpy(&word, bytes.constData() + at, sizeof word);
    return word;
}

QString socketPath(const QString& display, const QString& runtimeDir) {
    const QString name = display.isEmpty() ? QStringLiteral("wayland-0") : display;
    if (name.startsWith(QLatin1Char('/'))) return name;
    if (runtimeDir.isEmpty()) return {};
    return runtimeDir + QLatin1Char('/') + name;
}

// Whether the interface name of a wl_registry.global event is a seat or a text-input manager.
void take(const QByteArray& message, WaylandInput::Offer& offer) {
    // name (uint), interface (string: length with its NUL, bytes padded to 4), version (uint)
    if (message.size() < 8 + 8) return;
    const quint32 length = wordAt(message, 12);
    if (length == 0 || 16 + qsizetype(length) > message.size()) return;
    const QByteArray interface = message.mid(16, length - 1);
    if (interface == "wl_seat") offer.seat = true;
    if (textInputManagers().contains(interface)) offer.textInput = true;
}

} // namespace

std::optional<WaylandInput::Offer> WaylandInput::probe(const QString& display,
                                                       const QString& runtimeDir,
                                                       std::chrono::milliseconds limit) {
    const QByteArray path = socketPath(display, runtimeDir).toLocal8Bit();
    sockaddr_un address{};
    if (path.isEmpty() || std::size_t(path.size()) >= sizeof address.sun_path) return std::nullopt;
    address.sun_family = AF_UNIX;
    std::memcpy(address.sun_path, path.constData(), path.size());
    const int socket = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (socket < 0) return std::nullopt;
    struct Closer {
        int fd;
        ~Closer() { ::close(fd); }
    } closer{socket};
    if (::connect(socket, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0)
        return std::nullopt;

    // wl_display.get_registry(registry), then wl_display.sync(callback): the callback's done
    // comes after every global has been announced.
    QByteArray request;
    for (const auto& [opcode, id] : {std::pair{1u, registryId}, std::pair{0u, callbackId}}) {
        putWord(request, displayId);
        putWord(request, (12u << 16) | opcode);
        putWord(request, id);
    }
    if (::send(socket, request.constData(), request.size(), MSG_NOSIGNAL) != request.size())
        return std::nullopt;

    Offer offer;
    QByteArray received;
    const QDeadlineTimer deadline(limit);
    char chunk[4096];
    while (true) {
        pollfd wait{socket, POLLIN, 0};
        const int ready = ::poll(&wait, 1, int(std::max<qint64>(deadline.remainingTime(), 0)));
        if (ready < 0 && errno == EINTR) continue;
        if (ready <= 0) return std::nullopt;
        const ssize_t count = ::recv(socket, chunk, sizeof chunk, 0);
        if (count < 0 && errno == EINTR) continue;
        if (count <= 0) return std::nullopt;
        received.append(chunk, count);
        while (received.size() >= 8) {
            const quint32 object = wordAt(received, 0);
            const quint32 size = wordAt(received, 4) >> 16;
            const quint32 opcode = wordAt(received, 4) & 0xffff;
            if (size < 8 || size > largestMessage) return std::nullopt;
            if (received.size() < qsizetype(size)) break;
            const QByteArray message = received.left(size);
            received.remove(0, size);
            if (object == displayId && opcode == 0) return std::nullopt; // a protocol error
            if (object == registryId && opcode == 0) take(message, offer);
            if (object == callbackId && opcode == 0) return offer;
        }
    }
}

std::optional<QByteArray> WaylandInput::fallbackFor(const Offer& offer) {
    if (offer.seat && offer.textInput) return std::nullopt;
    return QByteArray("compose");
}

std::optional<QByteArray> WaylandInput::chooseBeforeStart() {
    const QString platforms = OffscreenFallback::platformList(
        qEnvironmentVariable("QT_QPA_PLATFORM"), qEnvironmentVariable("WAYLAND_DISPLAY"),
        qEnvironmentVariable("DISPLAY"), qEnvironmentVariable("XDG_SESSION_TYPE"));
    if (!platforms.contains(QLatin1String("wayland"))) return std::nullopt;
    // The user's input method is theirs to choose.
    if (!qEnvironmentVariable("QT_IM_MODULE").isEmpty()) return std::nullopt;
    // A connection handed down is the application's own to take.
    if (qEnvironmentVariableIsSet("WAYLAND_SOCKET")) return std::nullopt;
    const std::optional<Offer> offer =
        probe(qEnvironmentVariable("WAYLAND_DISPLAY"), qEnvironmentVariable("XDG_RUNTIME_DIR"),
              std::chrono::seconds(2));
    // A compositor that cannot be reached is Qt's to report (or to pass over for another).
    if (!offer) return std::nullopt;
    const std::optional<QByteArray> module = fallbackFor(*offer);
    if (module) qputenv("QT_IM_MODULE", *module);
    return module;
}

#pragma once

#include <QByteArray>
#include <QHash>
#include <QObject>
#include <QVariantMap>

class PilotPage;
class QLocalSocket;
class WebEngineTools;

/// The web worker's side: answers the program's messages (WebWorkerProtocol) with the web
/// engine's tools in this process, and tells it what its pilot pages do. The program is the
/// only peer: the socket is the one it handed down. Ends the application when the socket
/// closes.
class WebWorkerServer : public QObject {
    Q_OBJECT

public:
    WebWorkerServer(WebEngineTools* tools, int socket, QObject* parent = nullptr);

    [[nodiscard]] bool connected() const;

private:
    void readAvailable();
    void take(const QVariantMap& message);
    void send(const QVariantMap& message);
    void sendState(quint64 page);
    void newPage(quint64 page);
    void check(QVariantMap message);
    void pdf(QVariantMap message);
    void grab(QVariantMap message);

    WebEngineTools* m_tools;
    QLocalSocket* m_socket;
    QByteArray m_buffer;
    QHash<quint64, PilotPage*> m_pages;
};

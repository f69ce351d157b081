#pragma once

#include "fixtures/StandinServer.h"

#include <QByteArray>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QUrlQuery>

/// GitHub on a loopback stand-in: its web host (device code, token poll), its REST API (user)
/// and its hosted MCP endpoint, all on one server that the KORVU_GITHUB_* variables point at.
/// Poll answers are queued; the MCP endpoint answers a handshake with one tool, or refuses.
struct GitHubStandin {
    StandinServer server;
    int mcpStatus = 200;

    GitHubStandin() {
        server.listen();
        const QByteArray base = server.baseUrl().toString().toUtf8();
        qputenv("KORVU_GITHUB_URL", base);
        qputenv("KORVU_GITHUB_API_URL", base);
        qputenv("KORVU_GITHUB_MCP_URL", base + "mcp/");
        server.route("POST", "/mcp/", [this](const StandinRequest& request) {
            if (mcpStatus != 200) return StandinResponse::text(mcpStatus, "Unauthorized");
            const QJsonObject message = request.json();
            QJsonObject result;
            if (message.value("method") == "tools/list")
                result = {{"tools", QJsonArray{QJsonObject{{"name", "issues"}}}}};
            return StandinResponse::json(
                200, {{"jsonrpc", "2.0"}, {"id", message.value("id")}, {"result", result}});
        });
    }

    static QJsonObject code(const QString& device, qint64 interval = 0) {
        return {{"device_code", device},
                {"user_code", "ABCD-1234"},
                {"verification_uri", "https://github.exemple/login/device"},
                {"interval", interval}};
    }

    static StandinResponse pollError(const QString& error) {
        return StandinResponse::json(200, {{"error", error}});
    }

    /// The form fields of a request's body.
    static QUrlQuery form(const StandinRequest& request) {
        return QUrlQuery(QString::fromUtf8(request.body));
    }
};

#pragma once

#include <QByteArray>
#include <QNetworkReply>
#include <QString>
#include <exception>

/// A failure of the HTTP client itself (lost connection, time-out, TLS...), passed on
/// unchanged from Qt Network to the consumer of a chat stream.
class HttpClientError : public std::exception {
public:
    HttpClientError(QNetworkReply::NetworkError code, QString message)
        : m_code(code)
        , m_message(std::move(message))
        , m_what(m_message.toUtf8()) {}

    [[nodiscard]] QNetworkReply::NetworkError code() const { return m_code; }
    /// Qt's own description of the failure.
    [[nodiscard]] QString description() const { return m_message; }
    [[nodiscard]] const char* what() const noexcept override { return m_what.constData(); }

private:
    QNetworkReply::NetworkError m_code;
    QString m_message;
    QByteArray m_what;
};

#include "platform/TrustedCertificates.h"

#include <QSslConfiguration>

void TrustedCertificates::addFromEnvironment() {
    const QString file = qEnvironmentVariable("SSL_CERT_FILE");
    if (file.isEmpty()) return;
    QSslConfiguration configuration = QSslConfiguration::defaultConfiguration();
    // The system's authorities stay: they are still looked up when a connection needs them.
    if (!configuration.addCaCertificates(file, QSsl::Pem)) return;
    QSslConfiguration::setDefaultConfiguration(configuration);
}

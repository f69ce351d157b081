#pragma once

/// Authorities the process trusts besides the system's: the PEM file that SSL_CERT_FILE names,
/// which programs built on OpenSSL read but Qt's TLS set-up does not. Certificate checks stay
/// on everywhere; this only widens whom they accept, and only for whoever sets the variable.
namespace TrustedCertificates {

/// Adds the file's certificates to the default TLS configuration. Call once the application
/// object exists and before the first connection (a connection keeps the set-up it began
/// with). Nothing changes when the variable is unset or its file holds no certificate. Reading
/// a whole system bundle takes a tenth of a second: not for a path the user waits on.
void addFromEnvironment();

} // namespace TrustedCertificates

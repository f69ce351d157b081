#include "platform/DesktopSecrets.h"

#include <QFileInfo>

// GLib's headers use "signals" as a field name, which Qt defines as a keyword.
#pragma push_macro("signals")
#undef signals
#include <libsecret/secret.h>
#pragma pop_macro("signals")

namespace DesktopSecrets {

namespace {

// Items match on the two attributes alone, whatever schema stored them, so a secret the user
// put there with another tool (secret-tool store service ... account default) is found too.
const SecretSchema* schema() {
    static const SecretSchema value = {"com.korvu.Password",
                                       SECRET_SCHEMA_DONT_MATCH_NAME,
                                       {{"service", SECRET_SCHEMA_ATTRIBUTE_STRING},
                                        {"account", SECRET_SCHEMA_ATTRIBUTE_STRING},
                                        {nullptr, SECRET_SCHEMA_ATTRIBUTE_STRING}},
                                       0,
                                       nullptr,
                                       nullptr,
                                       nullptr,
                                       nullptr,
                                       nullptr,
                                       nullptr,
                                       nullptr};
    return &value;
}

// The addresses GLib tries before falling back to autolaunch: without any of them GLib would
// start a private bus of its own when an X display is set, where a fresh keyring would prompt
// for a password and block the call.
bool sessionBusKnown() {
    if (!qEnvironmentVariableIsEmpty("DBUS_SESSION_BUS_ADDRESS")) return true;
    const QString runtime = qEnvironmentVariable("XDG_RUNTIME_DIR");
    return !runtime.isEmpty() && QFileInfo::exists(runtime + QStringLiteral("/bus"));
}

struct ErrorSink {
    GError* error = nullptr;
    ~ErrorSink() { g_clear_error(&error); }
};

} // namespace

std::optional<QByteArray> lookup(const QString& service, const QString& account) {
    if (!sessionBusKnown()) return std::nullopt;
    const QByteArray serviceName = service.toUtf8();
    const QByteArray accountName = account.toUtf8();
    ErrorSink sink;
    SecretValue* value = secret_password_lookup_binary_sync(
        schema(), nullptr, &sink.error, "service", serviceName.constData(), "account",
        accountName.constData(), nullptr);
    if (!value) return std::nullopt;
    gsize length = 0;
    const gchar* bytes = secret_value_get(value, &length);
    QByteArray secret(bytes, qsizetype(length));
    secret_value_unref(value);
    return secret;
}

bool store(const QString& service, const QString& account, const QByteArray& secret) {
    if (!sessionBusKnown()) return false;
    const QByteArray serviceName = service.toUtf8();
    const QByteArray accountName = account.toUtf8();
    SecretValue* value = secret_value_new(secret.constData(), secret.size(), "text/plain");
    ErrorSink sink;
    const gboolean stored = secret_password_store_binary_sync(
        schema(), SECRET_COLLECTION_DEFAULT, serviceName.constData(), value, nullptr, &sink.error,
        "service", serviceName.constData(), "account", accountName.constData(), nullptr);
    secret_value_unref(value);
    return stored && !sink.error;
}

void clear(const QString& service, const QString& account) {
    if (!sessionBusKnown()) return;
    const QByteArray serviceName = service.toUtf8();
    const QByteArray accountName = account.toUtf8();
    ErrorSink sink;
    secret_password_clear_sync(schema(), nullptr, &sink.error, "service", serviceName.constData(),
                               "account", accountName.constData(), nullptr);
}

} // namespace DesktopSecrets

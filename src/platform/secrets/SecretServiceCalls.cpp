#include "platform/secrets/SecretServiceCalls.h"

#include <type_traits>

// GLib's headers use "signals" as a field name, which Qt defines as a keyword.
#pragma push_macro("signals")
#undef signals
#include <libsecret/secret.h>
#pragma pop_macro("signals")

namespace {

// The program's schema: its name and the two attributes, matched as `flags` says.
SecretSchema schemaWith(SecretSchemaFlags flags) {
    return {"com.korvu.Password",
            flags,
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
}

// Items match on the two attributes alone, whatever schema stored them, so a secret the user
// put there with another tool (secret-tool store service ... account default) is found too.
const SecretSchema* schema() {
    static const SecretSchema value = schemaWith(SECRET_SCHEMA_DONT_MATCH_NAME);
    return &value;
}

struct ErrorSink {
    GError* error = nullptr;
    ~ErrorSink() { g_clear_error(&error); }
};

std::optional<QByteArray> lookup(const QString& service, const QString& account) {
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
    const QByteArray serviceName = service.toUtf8();
    const QByteArray accountName = account.toUtf8();
    ErrorSink sink;
    secret_password_clear_sync(schema(), nullptr, &sink.error, "service", serviceName.constData(),
                               "account", accountName.constData(), nullptr);
}

// An attribute left out matches any value: every service's item of the account goes.
void clearAccount(const QString& account) {
    const QByteArray accountName = account.toUtf8();
    ErrorSink sink;
    secret_password_clear_sync(schema(), nullptr, &sink.error, "account", accountName.constData(),
                               nullptr);
}

// The program's own items only: those stored under its schema's name.
const SecretSchema* ownItems() {
    static const SecretSchema value = schemaWith(SECRET_SCHEMA_NONE);
    return &value;
}

// Read from the items' attributes: no secret is loaded, no locked collection is unlocked.
QStringList accounts() {
    ErrorSink sink;
    GList* items =
        secret_password_search_sync(ownItems(), SECRET_SEARCH_ALL, nullptr, &sink.error, nullptr);
    QStringList found;
    for (GList* item = items; item; item = item->next) {
        GHashTable* attributes =
            secret_retrievable_get_attributes(static_cast<SecretRetrievable*>(item->data));
        if (!attributes) continue;
        const auto* account = static_cast<const char*>(g_hash_table_lookup(attributes, "account"));
        if (account) {
            const QString name = QString::fromUtf8(account);
            if (!found.contains(name)) found.append(name);
        }
        g_hash_table_unref(attributes);
    }
    g_list_free_full(items, g_object_unref);
    return found;
}

const SecretServiceCalls calls{&lookup, &store, &clear, &clearAccount, &accounts};

} // namespace

extern "C" Q_DECL_EXPORT const SecretServiceCalls* korvu_secret_service() {
    return &calls;
}

static_assert(std::is_same_v<decltype(&korvu_secret_service), SecretServiceCalls::Entry>);

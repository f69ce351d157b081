#include "store/AppSettings.h"

#include "core/SettingsWrite.h"

#include <QSettings>
#include <QStringList>

namespace AppSettings {

namespace {

const QString pinnedKey = QStringLiteral("pinnedConversations");

// The settings file keeps no types: a boolean written as false reads back, after a restart,
// as the text "false". Those two texts therefore count as booleans, and nothing else does,
// so a value reads the same before and after a restart.
bool booleanOr(const QString& key, bool fallback) {
    const QVariant value = QSettings().value(key);
    if (value.typeId() == QMetaType::Bool) return value.toBool();
    if (value.typeId() == QMetaType::QString) {
        const QString text = value.toString();
        if (text == QStringLiteral("true")) return true;
        if (text == QStringLiteral("false")) return false;
    }
    return fallback;
}

// A list of one text reads back from the settings file as that text alone, and an empty list
// as no value at all.
QStringList pinnedEntries(const QSettings& settings) {
    const QVariant value = settings.value(pinnedKey);
    switch (value.typeId()) {
    case QMetaType::QStringList:
        return value.toStringList();
    case QMetaType::QString:
        return value.toString().isEmpty() ? QStringList() : QStringList{value.toString()};
    case QMetaType::QVariantList: {
        QStringList entries;
        for (const QVariant& element : value.toList()) {
            if (element.typeId() != QMetaType::QString) return {};
            entries.append(element.toString());
        }
        return entries;
    }
    default:
        return {};
    }
}

QString pinEntry(const QString& project, const QString& conversation) {
    return project + u'|' + conversation;
}

} // namespace

bool sandboxEnabled() {
    return booleanOr(QStringLiteral("sandboxCommands"), true);
}

bool replierCodeLong() {
    return booleanOr(QStringLiteral("replierCodeLong"), true);
}

QString blenderRemoteCommand() {
    const QVariant value = QSettings().value(QStringLiteral("blenderRemoteCommand"));
    if (value.typeId() == QMetaType::QString && !value.toString().isEmpty())
        return value.toString();
    return QStringLiteral("blender");
}

QStringList pinnedConversations() {
    return pinnedEntries(QSettings());
}

bool isPinned(const QString& project, const QString& conversation) {
    QSettings settings;
    return pinnedEntries(settings).contains(pinEntry(project, conversation));
}

std::optional<QString> togglePin(const QString& project, const QString& conversation) {
    QStringList entries = pinnedEntries(QSettings());
    const QString entry = pinEntry(project, conversation);
    if (!entries.removeOne(entry)) entries.append(entry);
    return SettingsWrite::set(pinnedKey, entries);
}

} // namespace AppSettings

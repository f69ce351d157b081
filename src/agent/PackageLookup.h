#pragma once

#include <QCoroTask>
#include <QJsonObject>
#include <QString>

// The package tool's lookup: asks the public npm registry for the latest version of one
// package and words the facts (version, import-map line, install line) or the failure in
// French for the model. The registry address follows KORVU_NPM_REGISTRY_URL when it is set.
namespace PackageLookup {

struct Result {
    bool ok = false;
    QString text;
};

QCoro::Task<Result> describe(QString name);

// True when the name follows npm's naming rules (a scoped "@scope/name" included), as the
// registry accepts them for packages old and new.
bool isValidName(const QString& name);

// The entry file of the manifest used in the import-map line, or "+esm".
QString esmPath(const QJsonObject& json, const QString& name);

// The registry's base address, without a trailing "/".
QString registryBase();

} // namespace PackageLookup

#pragma once

#include <QString>
#include <QStringList>

/// The model menu of the project sheets: the cloud models on offer, then the current model
/// when it is not among them; a local model other than the current one is not offered.
namespace ModelChoice {

// The model a sheet opens on: the given one, or, when cloud models are on offer and it is
// not one of them, the first offered one of its kind (cloud or local) if any.
QString startingModel(const QString& model, const QStringList& availableModels);
QStringList options(const QString& model, const QStringList& availableModels);
QString label(const QString& model);

} // namespace ModelChoice

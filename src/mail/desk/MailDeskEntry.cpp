#include "mail/desk/MailDesk.h"
#include "mail/engine/BureauModel.h"
#include "mail/engine/CourrielStore.h"
#include "mail/views/CourrielZoneControleur.h"

#include <QtQml/qqmlextensionplugin.h>

// The module's types are registered when a document first imports it, from this library.
Q_IMPORT_QML_PLUGIN(Korvu_MailPlugin)

extern "C" Q_DECL_EXPORT QObject* korvu_mail_desk(QObject* parent) {
    return new CourrielZoneControleur(BureauModel::shared(), CourrielStore::shared(), parent);
}

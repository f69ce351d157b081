#pragma once

// The QML modules of the window's views, built in statically: a program that shows the window
// includes this once, in one source file.
#include <QtQml/qqmlextensionplugin.h>

Q_IMPORT_QML_PLUGIN(Korvu_ControlsPlugin)
Q_IMPORT_QML_PLUGIN(Korvu_DialogsPlugin)
Q_IMPORT_QML_PLUGIN(Korvu_MainPlugin)
Q_IMPORT_QML_PLUGIN(Korvu_AccountPlugin)
Q_IMPORT_QML_PLUGIN(Korvu_SettingsPlugin)
Q_IMPORT_QML_PLUGIN(Korvu_ComposerPlugin)
Q_IMPORT_QML_PLUGIN(Korvu_MissionsPlugin)
Q_IMPORT_QML_PLUGIN(Korvu_TranscriptPlugin)
Q_IMPORT_QML_PLUGIN(Korvu_ChatPlugin)
Q_IMPORT_QML_PLUGIN(Korvu_PanelPlugin)
Q_IMPORT_QML_PLUGIN(Korvu_SidebarPlugin)
Q_IMPORT_QML_PLUGIN(Korvu_UpdatesPlugin)

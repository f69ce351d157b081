#include "ui/main/ViewModelChatEngine.h"

#include "ui/main/AppView.h"

ViewModelChatEngine::~ViewModelChatEngine() {
    // The engine may live on with the tasks of its last turn; nothing reaches this one after.
    for (const QMetaObject::Connection& connection : m_published)
        QObject::disconnect(connection);
}

void ViewModelChatEngine::publishTo(AppView& view) {
    m_publishedVisualPath = m_engine->lastVisualPath;
    ChatViewModel* engine = m_engine.get();
    m_published.append(QObject::connect(engine, &ChatViewModel::workspaceRevisionChanged, &view,
                                        [this, engine, &view] {
                                            view.onWorkspaceRevision();
                                            // The engine notes a page before the write that made it
                                            // counts as a change.
                                            if (engine->lastVisualPath == m_publishedVisualPath)
                                                return;
                                            m_publishedVisualPath = engine->lastVisualPath;
                                            view.onLastVisualPath(m_publishedVisualPath);
                                        }));
    m_published.append(QObject::connect(engine, &ChatViewModel::planRevisionChanged, &view,
                                        [&view] { view.onPlanRevision(); }));
}

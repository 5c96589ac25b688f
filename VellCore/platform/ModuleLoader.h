#pragma once

#include <QDir>
#include <QFile>
#include <QPluginLoader>
#include <QStringList>

#include "platform/WebEngineRoute.h"

// The application's optional modules (the web engine and what runs in it live in them, so that
// starting the application never loads it): the first of `places` that loads as a `Module`,
// kept loaded for the rest of the run. When none does, `why` says so in the user's words, naming
// `what` the module is and its file.
template<class Module>
Module *loadModule(const QStringList &places, const QString &fileName, const QString &what, QString &why)
{
    WebEngineRoute::beforeTheWebEngine();
    QStringList tried;
    for (const QString &path : places) {
        if (!QFile::exists(path))
            continue;
        QPluginLoader loader(path);
        if (auto *module = qobject_cast<Module *>(loader.instance()))
            return module;
        tried << QDir::toNativeSeparators(path) + QStringLiteral(": ") + loader.errorString();
    }
    why = tried.isEmpty()
        ? QStringLiteral("The %1 (%2) isn\u2019t installed.").arg(what, fileName)
        : QStringLiteral("The %1 can\u2019t be loaded: ").arg(what) + tried.join(QStringLiteral("; "));
    return nullptr;
}

#pragma once

#include <QWebEngineUrlScheme>

// The scheme plug-in views read their folder's files through. The web engine takes new schemes
// only before its first profile, so each module that makes a profile registers it first: a
// diagram drawn before the first plug-in view must not leave plug-in views without it.
namespace PluginScheme {
inline const QByteArray name = QByteArrayLiteral("tobu-plugin");
inline void registerOnce()
{
    if (QWebEngineUrlScheme::schemeByName(name).name() == name)
        return;
    QWebEngineUrlScheme s(name);
    s.setSyntax(QWebEngineUrlScheme::Syntax::Host);
    s.setFlags(QWebEngineUrlScheme::SecureScheme);
    QWebEngineUrlScheme::registerScheme(s);
}
} // namespace PluginScheme

#pragma once

// What every web engine profile of ours shares. Header only: the web modules (diagrams, the
// reading list, plug-in views) are libraries of their own, loaded on first use in any order.
#include <QWebEngineProfile>
#include <QWebEngineSettings>
#include <QWebEngineUrlScheme>
#include <unistd.h>

namespace WebProfiles {

// The scheme plug-in views read their folder's files through.
inline const QByteArray pluginScheme = QByteArrayLiteral("tobu-plugin");
// The scheme the reader serves pages too large for a data address through.
inline const QByteArray readerScheme = QByteArrayLiteral("tobu-reader");

// The web engine takes new schemes only before its first profile, and whichever module comes
// first makes one: each registers all of ours before it does, so none is left without its own.
inline void registerSchemes()
{
    if (QWebEngineUrlScheme::schemeByName(pluginScheme).name() != pluginScheme) {
        QWebEngineUrlScheme s(pluginScheme);
        s.setSyntax(QWebEngineUrlScheme::Syntax::Host);
        // fetch() reaches a scheme of ours only from Qt 6.6 on; before, the view's module answers
        // a fetch() of the view's own files itself.
#if QT_VERSION >= QT_VERSION_CHECK(6, 6, 0)
        s.setFlags(QWebEngineUrlScheme::SecureScheme | QWebEngineUrlScheme::FetchApiAllowed);
#else
        s.setFlags(QWebEngineUrlScheme::SecureScheme);
#endif
        QWebEngineUrlScheme::registerScheme(s);
    }
    if (QWebEngineUrlScheme::schemeByName(readerScheme).name() != readerScheme) {
        QWebEngineUrlScheme s(readerScheme);
        s.setSyntax(QWebEngineUrlScheme::Syntax::Path);
        s.setFlags(QWebEngineUrlScheme::SecureScheme | QWebEngineUrlScheme::LocalScheme);
        QWebEngineUrlScheme::registerScheme(s);
    }
}

// Before the first profile: the schemes, and Chromium's sandbox, which can't run as root (CI);
// a user's session keeps it.
inline void prepare()
{
    if (::geteuid() == 0 && !qEnvironmentVariableIsSet("QTWEBENGINE_DISABLE_SANDBOX"))
        qputenv("QTWEBENGINE_DISABLE_SANDBOX", "1");
    registerSchemes();
}

// An off-the-record profile keeps nothing on disk; none of ours lets a page reach files, other
// addresses than its own rules allow, new windows, the clipboard or browser plug-ins.
inline void harden(QWebEngineProfile *profile)
{
    profile->setHttpCacheType(QWebEngineProfile::MemoryHttpCache);
    profile->setPersistentCookiesPolicy(QWebEngineProfile::NoPersistentCookies);
    QWebEngineSettings *s = profile->settings();
    s->setAttribute(QWebEngineSettings::LocalContentCanAccessRemoteUrls, false);
    s->setAttribute(QWebEngineSettings::LocalContentCanAccessFileUrls, false);
    s->setAttribute(QWebEngineSettings::JavascriptCanOpenWindows, false);
    s->setAttribute(QWebEngineSettings::JavascriptCanAccessClipboard, false);
    s->setAttribute(QWebEngineSettings::PluginsEnabled, false);
    s->setAttribute(QWebEngineSettings::PdfViewerEnabled, false);
    s->setAttribute(QWebEngineSettings::ErrorPageEnabled, false);
    s->setAttribute(QWebEngineSettings::DnsPrefetchEnabled, false);
    s->setAttribute(QWebEngineSettings::HyperlinkAuditingEnabled, false);
    s->setAttribute(QWebEngineSettings::NavigateOnDropEnabled, false);
}

// Pages that only show what we made (diagrams, articles) need no more than that.
inline void hardenForOurPages(QWebEngineProfile *profile)
{
    harden(profile);
    QWebEngineSettings *s = profile->settings();
    s->setAttribute(QWebEngineSettings::JavascriptCanPaste, false);
    s->setAttribute(QWebEngineSettings::WebGLEnabled, false);
    s->setAttribute(QWebEngineSettings::AutoLoadIconsForPage, false);
}

} // namespace WebProfiles

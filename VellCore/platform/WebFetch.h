#pragma once

#include <QByteArray>
#include <QString>
#include <QUrl>
#include <chrono>
#include <functional>
#include <optional>
#include <variant>

#include "platform/NetPolicy.h"

class QObject;

// The one fetcher of the application's web requests: pages and pictures for the reading list,
// pictures in notes, the language model on this computer, the update feed. Whatever comes back is
// outside input: only http and https addresses are fetched, a redirect must stay on the web (never
// from https down to http) and comes at most maxRedirects times, a body ends at its size bound,
// and the whole download at its time-out. Every request goes through the web gate (WebGate), which
// judges the address each server's name resolves to by who named it (Origin) and connects to the
// address it judged.
class WebFetch
{
public:
    // Who named the address, which decides what the request and its redirects may reach.
    struct Origin
    {
        enum class Kind {
            named, // the user: its first server may be anywhere, and what it leads to no nearer than it
            page, // a page found at `reach`: nothing nearer than the page
            thisComputer, // the user's own server on this computer: nowhere else
        };
        Kind kind = Kind::named;
        NetReach reach = NetReach::publicNet;

        static Origin named() { return {}; }
        static Origin page(NetReach reach) { return {Kind::page, reach}; }
        static Origin thisComputer() { return {Kind::thisComputer, NetReach::thisComputer}; }
    };

    struct Options
    {
        std::chrono::milliseconds timeout{15000};
        qint64 maxBytes = defaultMaxBytes; // the largest body taken
        QByteArray userAgent;
        QByteArray accept; // empty: no Accept header
        // Only an answer with a 2xx status counts; otherwise any answer's body does.
        bool needsSuccess = false;
        Origin origin;
        // A body makes the request a POST of it.
        QByteArray body;
        QByteArray contentType;
    };

    struct Page
    {
        QByteArray body;
        QUrl finalUrl;
        int status = 0;
        // Where the last server is, for an address the user named.
        std::optional<NetReach> reach;
    };

    struct Failure
    {
        enum class Kind {
            notWeb, // not an http or https address
            refused, // it, or a redirect, leads to an address its origin may not reach
            badRedirect, // to another scheme, down to http, or too many
            tooLarge,
            timedOut,
            failed, // the network's own failure
            status, // an answer without success, where one was needed
        };
        Kind kind = Kind::failed;
        QString message; // failed: the network's words
        int status = 0;
        // Why, in a few words for the user.
        QString description() const;
    };

    using Outcome = std::variant<Page, Failure>;
    using Done = std::function<void(const Outcome &)>;

    static constexpr int maxRedirects = 5;
    // As much as `tobu share` takes of a page.
    static constexpr qint64 defaultMaxBytes = 16 * 1024 * 1024;

    static bool isWebURL(const QUrl &url);
    // `done` runs once, later, on the calling thread, which must run an event loop; not at all
    // when `context` is gone (the request is then dropped).
    static void get(const QUrl &url, const Options &options, QObject *context, Done done);
    // The same, waited for on the calling thread: a worker thread's, never the window's. Given up
    // when the process quits.
    static Outcome fetchNow(const QUrl &url, const Options &options);

    // A body as text: UTF-8, else ISO Latin 1.
    static QString decodeText(const QByteArray &body);

    static const QByteArray mobileUserAgent;
    static const QByteArray desktopUserAgent;
};

#pragma once

#include <QString>
#include <QStringList>
#include <optional>

#include "reader/SharedInbox.h"

// tobu share URL|FILE…: each web address or file becomes one item of the shared inbox, which the
// running application announces and turns into a note when asked.
class ShareCommand
{
public:
    static constexpr qint64 maxFileBytes = 4 * 1024 * 1024;
    // How long a shared page may take to download while its kind is decided.
    static constexpr int pageTimeoutSecs = 10;

    // The item for one argument, or the reason there is none. Its kind is still to be decided.
    static std::optional<SharedItem> item(const QString &argument, QString *problem);
    // Decides whether the item is a recipe or an article, reading its page: a recipe found there
    // travels with the item, and the page's title names it.
    static void sort(SharedItem &item);
    // What the user is told of an item once it is in the inbox: what it is and where it will be.
    static QString queued(const SharedItem &item);
    static int run(const QStringList &arguments, const SharedInbox &inbox);

    static inline const char *usage
        = "usage: tobu share URL|FILE...\n"
          "\n"
          "Hands web pages (http, https) and text files to Tobu. Each waits in Tobu's inbox until\n"
          "you answer the notification Tobu shows for it (at once while Tobu runs, else when it\n"
          "next starts): a recipe becomes a note in your recipes folder, any other page an\n"
          "article in Reading, a text file a note of its own.\n";
};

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
    static int run(const QStringList &arguments, const SharedInbox &inbox);
};

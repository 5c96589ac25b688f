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

    // The item for one argument, or the reason there is none.
    static std::optional<SharedItem> item(const QString &argument, QString *problem);
    static int run(const QStringList &arguments, const SharedInbox &inbox);
};

#pragma once

#include <QJsonArray>
#include <QString>

// `tobu todos [list]`: one of the application's to-do lists, a line per to-do, for a person at a
// terminal.
namespace TodosCommand {

// The lines printed for the records of a "todos" reply.
QString format(const QJsonArray &records);

// Asks the running application and prints; 0 when it answered, 1 otherwise (with the reason on
// standard error).
int run(const QString &list);

} // namespace TodosCommand

#pragma once

#include <QList>
#include <QUuid>
#include <functional>
#include <optional>

// The back and forward history of visited notes, at most `limit` steps each way.
class NoteHistory
{
public:
    static constexpr int limit = 100;
    using Exists = std::function<bool(const QUuid &)>;

    QList<QUuid> back; // oldest first
    QList<QUuid> forward; // oldest first
    std::optional<QUuid> current;

    void visit(const std::optional<QUuid> &id);
    // Steps over notes that no longer exist; none when nothing is left that way.
    std::optional<QUuid> goBack(const Exists &exists);
    std::optional<QUuid> goForward(const Exists &exists);

private:
    std::optional<QUuid> step(QList<QUuid> &from, QList<QUuid> &to, const Exists &exists);
};

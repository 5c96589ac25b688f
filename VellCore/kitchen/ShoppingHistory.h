#pragma once

#include <QDateTime>
#include <QHash>
#include <QList>
#include <QSet>
#include <QString>
#include <QStringList>

class Defaults;
class Note;

// Which items the user bought and which stood on shopping lists, to suggest names while an item is
// typed. A plain value kept in the settings under "shopping.history" on this computer only.
class ShoppingHistory
{
public:
    struct Entry
    {
        QString name; // as last bought, or as first seen
        int count = 0;
        QDateTime last;
        friend bool operator==(const Entry &, const Entry &) = default;
    };

    static inline const QString settingKey = QStringLiteral("shopping.history");
    // The newest entries kept: every item ever typed would otherwise stay for good, and the whole
    // history is read and written at each tick.
    static constexpr int entryLimit = 3000;

    ShoppingHistory() = default;
    explicit ShoppingHistory(QHash<QString, Entry> entries) : m_entries(std::move(entries)) { }

    const QHash<QString, Entry> &entries() const { return m_entries; }

    static ShoppingHistory load(const Defaults &defaults);
    void save(Defaults &defaults) const;
    // The stored form: {"entries": {key: {"name", "count", "last"}}}, dates in seconds since 2001.
    QByteArray toJson() const;
    static std::optional<ShoppingHistory> fromJson(const QByteArray &json);

    void bought(const QString &line, const QDateTime &at);
    void saw(const QString &line, const QDateTime &at);
    // Every item of the notes' to-dos not known yet, dated by its note's last change.
    void learn(const QList<Note> &notes);
    QStringList suggestions(const QString &typed, const QSet<QString> &excluding, int limit) const;

    struct Typing
    {
        QString head; // the text before the name being typed
        QString name; // empty when no name is being typed
    };
    static Typing typing(const QString &field);
    static QString complete(const QString &field, const QString &suggestion);

    friend bool operator==(const ShoppingHistory &, const ShoppingHistory &) = default;

private:
    bool see(const QString &line, const QDateTime &at);
    void bound();

    QHash<QString, Entry> m_entries;
};

#pragma once

#include <QList>
#include <QString>
#include <QStringList>
#include <optional>

class Note;
class NoteStore;

// Favourites, a part of the store: one ordered list of note, file and folder keys kept in the
// settings. The store holds the list (`NoteStore::favorites`) and announces its changes.
class Favorites
{
public:
    explicit Favorites(NoteStore &store) : m_store(store) { }

    QString key(const Note &note) const;
    std::optional<QString> keyForFolder(const QString &path) const;
    bool contains(const QString &key) const;
    void set(const QString &key, bool on);
    void reorder(const QStringList &keys);
    void move(const QList<int> &offsets, int destination);
    bool isGone(const QString &key) const;
    // Keeps the list, tells the menu and the store's observers, and writes it to the settings.
    void store(const QStringList &keys);

private:
    NoteStore &m_store;
};

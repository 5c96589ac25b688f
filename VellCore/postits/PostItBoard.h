#pragma once

#include <QList>
#include <QObject>
#include <QRectF>
#include <QSizeF>
#include <QString>
#include <optional>

#include "postits/PostItColor.h"

class Defaults;
class Note;
class NoteStore;

// Which notes are up as post-its, where each window sits, its colour, whether all post-its are
// hidden and which one should take the keyboard next. The list is kept in the settings under
// "postIts"; `hidden` and `focusKey` start afresh at every launch. The windows follow this model
// and write back only a moved frame and the new key of a note whose file moved. Main thread only;
// the note store is passed in on every call and never kept.
class PostItBoard : public QObject
{
    Q_OBJECT
public:
    struct Spot
    {
        QString key; // the note key (NoteStore::favoriteKey) and the spot's identity
        QRectF frame; // screen coordinates
        PostItColor color;
        const QString &id() const { return key; }
        friend bool operator==(const Spot &a, const Spot &b)
        {
            return a.key == b.key && a.frame == b.frame && a.color == b.color;
        }
    };

    static inline const QString folder = QStringLiteral("Post-its");
    static inline const QString storageKey = QStringLiteral("postIts");
    static constexpr QSizeF defaultSize{300, 260};
    // Where a post-it goes when no screen is known.
    static constexpr QRectF fallbackScreen{0, 0, 1440, 900};

    static PostItBoard &shared();
    explicit PostItBoard(Defaults &defaults, QObject *parent = nullptr);

    const QList<Spot> &spots() const { return m_spots; }
    void setSpots(const QList<Spot> &spots);
    bool hidden() const { return m_hidden; }
    void setHidden(bool hidden);
    const std::optional<QString> &focusKey() const { return m_focusKey; }
    void setFocusKey(const std::optional<QString> &key);

    // A new note in the post-it folder (the library's top in the built-in library), shown in the
    // next colour and asked to take the keyboard. `near` is accepted and not used.
    Note newPostIt(const QString &text, const std::optional<QPointF> &near, const std::optional<QRectF> &screen,
                   NoteStore &store);
    // Shows a note as a post-it: an existing one takes the colour (when given) and the keyboard;
    // a new one is placed in the cascade.
    void show(const Note &note, const std::optional<PostItColor> &color, const std::optional<QRectF> &screen,
              NoteStore &store);
    // Removes every post-it with the key. A blank note made as a post-it goes with it, but only
    // when a post-it of that key was up: a stray key never deletes a note.
    void close(const QString &key, NoteStore &store);
    std::optional<Note> note(const QString &key, const NoteStore &store) const;
    QString key(const Note &note, const NoteStore &store) const;
    bool isUp(const Note &note, const NoteStore &store) const;
    void move(const QString &key, const QRectF &frame);
    void setColor(const QString &key, PostItColor color);
    void rekey(const QString &oldKey, const QString &newKey);
    // The colour after the most recently opened post-it's; yellow with none.
    PostItColor nextColor() const;

    // The stored form: a JSON array of {"key", "frame": [[x, y], [w, h]], "color"}; none when it
    // can't be read (not JSON, a member missing or mistyped, an unknown colour) or written (a
    // frame that isn't finite).
    static std::optional<QList<Spot>> decode(const QByteArray &json);
    static std::optional<QByteArray> encode(const QList<Spot> &spots);

signals:
    void spotsChanged();
    void hiddenChanged();
    void focusKeyChanged();

private:
    void load();
    void save();
    qsizetype indexOf(const QString &key) const;

    QList<Spot> m_spots;
    bool m_hidden = false;
    std::optional<QString> m_focusKey;
    Defaults &m_defaults;
};

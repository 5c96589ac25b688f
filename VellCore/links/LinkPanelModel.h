#pragma once

#include <QList>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QUuid>
#include <functional>
#include <optional>

#include "notes/Note.h"
#include "platform/TextRange.h"
#include "theme/Theme.h"

class NoteStore;

// What the link panel offers and what it was opened for. One per text view; every opening sets
// the mode, the suggestion and the callbacks again.
class LinkPanelModel : public QObject
{
    Q_OBJECT
public:
    static constexpr int limit = 8;

    // `link`: the range becomes a link (labelled `label`, else the chosen note's title).
    // `move`: the range's lines go into a new note, proposed as `suggestedTitle` and `suggestedBody`.
    struct Mode
    {
        enum class Kind { link, move };
        Kind kind = Kind::link;
        TextRange range;
        std::optional<QString> label;
        QString text;
        QString suggestedTitle;
        QString suggestedBody;
        // The range's characters when the panel opened: a row is accepted only while they stand.
        QString expected;
        bool operator==(const Mode &other) const = default;
    };

    struct Row
    {
        enum class Kind { create, note };
        Kind kind = Kind::create;
        QString title; // the create row's
        std::optional<Note> note;
        QString id() const;
    };

    // How a command opens the panel for a range of the text: the mode and the title proposed in
    // the field; none (a beep) when nothing there can be linked.
    struct Opening
    {
        Mode mode;
        QString suggested;
    };
    static std::optional<Opening> opening(const QString &text, TextRange range, bool allowEmpty);
    // The text of a note made from a create row: the proposal when its title was kept in move mode.
    static QString createdText(const Mode &mode, const QString &title);
    // The text a link shows for its target note.
    static QString label(const Mode &mode, const Note &target);

    explicit LinkPanelModel(QObject *parent = nullptr);

    QString query() const { return m_query; }
    // A different value rebuilds the rows; the same value changes nothing.
    void setQuery(const QString &query);
    int index() const { return m_index; }
    void setIndex(int index);
    const QList<Row> &rows() const { return m_rows; }
    void refreshRows();
    // Wraps at both ends; nothing without rows.
    void move(int by);

    Mode mode;
    QString suggested;
    Theme theme = Theme::paper();
    std::optional<QUuid> currentID;
    QString folder;
    QPointer<NoteStore> store;
    std::function<void(const Row &, bool open)> onAccept = [](const Row &, bool) {
    };
    std::function<void()> onCancel = [] {
    };
    std::function<void()> onRowsChange = [] {
    };

signals:
    void changed();

private:
    QString m_query;
    int m_index = 0;
    QList<Row> m_rows;
};

#pragma once

#include <QDateTime>
#include <QJsonObject>
#include <QList>
#include <QSet>
#include <QSharedData>
#include <QString>
#include <QStringList>
#include <QUuid>
#include <memory>
#include <optional>
#include <variant>

#include "notes/ContentStamp.h"
#include "notes/NoteHeadings.h"
#include "notes/NoteTask.h"
#include "platform/Result.h"

class BodyLoader;

// One note: its Markdown text (held, readable again through a BodyLoader, or not available yet)
// and everything derived from that text. A plain value: copies are independent, and notes may be
// built on any thread and handed to another. Fields are derived again only when the text's
// content stamp changes.
//
// Copies share one block of fields until one of them changes: the store's list, the to-do records
// and the views hold the same note many times over, and a library's notes must stay small at rest.
//
// File locations are absolute file-system paths; `fileURL` keeps the name the rest of the system
// knows it by.
class Note
{
public:
    // The texts of a note's first lines, from which title, snippet and file preview are chosen.
    struct Head
    {
        QString first; // the first line, trimmed of spaces
        QString firstStripped; // the first line without its heading marks, trimmed
        std::optional<QString> headingTitle;
        std::optional<QString> lockedTitle;
        QString snippetAll; // summary of the first lines, joined by " · "
        QString snippetRest; // the same without the first line
        QString previewAll; // summary of the first lines, joined by " "
        QString previewRest;

        // The head of a text (never of a locked one: that head holds only its locked title).
        static Head of(QStringView text);

        QJsonObject toJson() const;
        static Result<Head> fromJson(const QJsonObject &object);
        friend bool operator==(const Head &, const Head &) = default;
    };

    // A note's file and derived fields without its text: enough to list, count and filter notes
    // at launch before any file is read.
    struct Snapshot
    {
        QUuid id;
        QString path;
        QString folderPath;
        QDateTime created;
        QDateTime modified;
        ContentStamp stamp;
        QStringList tags;
        QList<NoteTask> tasks;
        int todoDone = 0;
        int wordCount = 0;
        bool isLocked = false;
        bool isEffectivelyEmpty = true;
        QStringList linkTargets; // as the note keeps them: sorted, each once
        Head head;

        const QUuid &noteID() const { return id; }
        const QString &filePath() const { return path; }

        // Dates are ISO 8601 in UTC, with milliseconds unless another form is asked for.
        QJsonObject toJson(Qt::DateFormat dates = Qt::ISODateWithMs) const;
        static Result<Snapshot> fromJson(const QJsonObject &object);
    };

    struct TodoCounts
    {
        int done = 0;
        int total = 0;
        friend bool operator==(const TodoCounts &, const TodoCounts &) = default;
    };

private:
    using Body = std::variant<QString, std::shared_ptr<BodyLoader>, std::monostate>;

    // The head's eight texts in one UTF-8 buffer (UTF-16 when a text is not valid UTF-16): a text
    // that an earlier one holds, or that continues where the buffer ends, shares those bytes.
    // Every note keeps its head for good, and its four summaries mostly repeat each other.
    class PackedHead
    {
    public:
        enum Text : quint8 {
            first,
            firstStripped,
            headingTitle,
            lockedTitle,
            snippetAll,
            snippetRest,
            previewAll,
            previewRest,
            textCount
        };
        PackedHead() = default;
        explicit PackedHead(const Head &head);
        Head unpacked() const;
        bool has(Text which) const;
        // The text, or an empty one when it is absent.
        QString text(Text which) const;
        bool isEmpty(Text which) const;

    private:
        struct Span
        {
            quint32 at = 0;
            quint32 length = 0;
        };
        static constexpr quint32 absent = 0xFFFFFFFFu;
        Span span(Text which) const;
        bool isWide() const;
        // A table of spans, a byte saying whether the texts are UTF-16, then the texts; empty for
        // the empty head.
        QByteArray m_bytes;
    };
    // Which of the head's summaries the note shows, or the fixed text that stands in for them.
    enum class Shown : quint8 { all, rest, locked, downloading };

public:
    // The note's title and file name in the form typed queries are compared with (see
    // `searchFold`), folded when they change: ranking thousands of notes per keystroke then folds
    // nothing.
    struct FoldedName
    {
        QString title;
        // The file name without its last extension; empty without a file.
        QString stem;
        bool hasFile = false;
        bool asciiTitle = true;
        bool asciiStem = true;
        // The stem is the title once folded: one of them tells the tier of both.
        bool stemIsTitle = false;
        // The characters of the title and the stem together (see `letterSet`).
        quint64 letters = 0;
    };
    // The characters of a folded text, one bit each (a bit may stand for several): a typed query
    // can only match a name holding every character it types.
    static quint64 letterSet(QStringView folded);
    // The bit of one character in such a set.
    static int letterBit(char16_t u);
    // Case-, diacritic- and width-insensitive form of a text.
    static QString searchFold(const QString &text);
    static bool isAscii(QStringView text);

private:
    // Everything a note holds, shared by its copies until one of them changes.
    struct Data : QSharedData
    {
        Body m_body = std::monostate{};
        ContentStamp m_contentStamp;
        QDateTime m_created;
        QDateTime m_modified;
        bool m_pinned = false;
        bool m_archived = false;
        bool m_trashed = false;
        std::optional<QString> m_fileURL;
        bool m_placeholder = false;
        bool m_unsettled = false; // a typed text is held without its stamp and fields
        QString m_folderPath;
        QStringList m_tags;
        QString m_title = QStringLiteral("Untitled");
        Shown m_snippetShown = Shown::all;
        Shown m_previewShown = Shown::all;
        int m_todoDone = 0;
        int m_todoTotal = 0;
        QList<NoteTask> m_tasks;
        std::shared_ptr<const NoteHeadings::Packed> m_sections;
        bool m_isLocked = false;
        int m_wordCount = 0;
        bool m_isEffectivelyEmpty = true;
        QStringList m_linkTargets;
        PackedHead m_head;
        FoldedName m_folded;
        QString m_foldedFrom;
        std::optional<QString> m_foldedStem;
    };

public:
    // An empty note with a null id, for containers; real notes come from the other constructors.
    Note();
    Note(const QUuid &id, const QString &text, const QDateTime &created,
         const std::optional<QDateTime> &modified = std::nullopt, const std::optional<QString> &fileURL = std::nullopt);
    // Lists a note from its snapshot; the text stays in the loader until something reads it. An
    // empty path lists a note without a file.
    Note(const Snapshot &snapshot, std::shared_ptr<BodyLoader> loader);

    // The keyed record {"id", "text", "created", "modified", "pinned", "archived", "trashed"}.
    // Fails when the text can't be obtained. Dates are ISO 8601 in UTC, whole seconds unless
    // another form is asked for.
    Result<QJsonObject> toJson(Qt::DateFormat dates = Qt::ISODate) const;
    static Result<Note> fromJson(const QJsonObject &object);

    // The snapshot of a note that has a file and is no placeholder.
    std::optional<Snapshot> snapshot() const;
    // The snapshot of a note of the built-in library, which lives in the library's one file: its
    // path is empty, as a snapshot listed without a file has none.
    Snapshot snapshotWithoutFile() const;

    const QUuid &id() const { return m_id; }
    const ContentStamp &contentStamp() const { return data().m_contentStamp; }

    const QDateTime &created() const { return data().m_created; }
    void setCreated(const QDateTime &created);
    const QDateTime &modified() const { return data().m_modified; }
    void setModified(const QDateTime &modified);
    bool pinned() const { return data().m_pinned; }
    void setPinned(bool pinned);
    bool archived() const { return data().m_archived; }
    void setArchived(bool archived);
    bool trashed() const { return data().m_trashed; }
    void setTrashed(bool trashed);
    const QString &folderPath() const { return data().m_folderPath; }
    void setFolderPath(const QString &folderPath);

    const std::optional<QString> &fileURL() const { return data().m_fileURL; }
    // A different file chooses title, snippet and preview again; nothing is derived anew.
    void setFileURL(const std::optional<QString> &fileURL);

    bool isPlaceholder() const { return data().m_placeholder; }
    // A placeholder's file isn't downloaded yet: its text is dropped and its fields reset.
    void setPlaceholder(bool placeholder);

    // The text: held, read through the loader (and cached there), or empty when there is none.
    QString text() const;
    // Derives every field again when the new text's stamp differs. Never changes `modified`.
    void setText(const QString &text);
    // Holds a typed text at once and leaves its stamp and derived fields to settle(): a keystroke
    // in a long note costs no pass over the whole text. Until then they are the earlier text's.
    void holdTypedText(const QString &text);
    // Swaps the text the note holds with `text`, keeping every field; nothing when it holds none.
    // Lets the store hand its hold on a text back for a moment without a copy.
    void exchangeHeldText(QString &text);
    // Whether a held typed text still waits for its stamp and derived fields.
    bool isSettled() const { return !data().m_unsettled; }
    // Stamps a held typed text and derives its fields when the stamp differs.
    void settle();
    // The text, or nothing when it is unavailable or can't be read. Never changes the note.
    std::optional<QString> loadText(bool cache) const;
    // Hands a held text to the loader (storing it there when `cache`), keeping every derived field.
    void releaseText(const std::shared_ptr<BodyLoader> &loader, bool cache);
    // Takes over another note's text and derived fields, keeping this note's identity, dates,
    // flags and place.
    void adoptContent(const Note &other);

    const QStringList &tags() const { return data().m_tags; }
    const QString &title() const { return data().m_title; }
    const FoldedName &foldedName() const { return data().m_folded; }
    // Made from the head when asked for: only the rows on screen need them.
    QString snippet() const;
    QString filePreview() const;
    int todoDone() const { return data().m_todoDone; }
    int todoTotal() const { return data().m_todoTotal; }
    const QList<NoteTask> &tasks() const { return data().m_tasks; }
    // The headings that open sections below the title, kept from the text a note with to-dos was
    // derived from, so that a to-do list never reads its file for them. None for a note without
    // to-dos, or one listed from its snapshot before its text was read.
    const std::shared_ptr<const NoteHeadings::Packed> &sectionHeadings() const { return data().m_sections; }
    bool isLocked() const { return data().m_isLocked; }
    // A copy kept when the note changed in two places at once: its title or file name holds
    // "(conflict,".
    bool isConflictCopy() const;
    int wordCount() const { return data().m_wordCount; }
    // The words of any text as `wordCount` counts them, without deriving a note from it.
    static int countWords(QStringView text);
    bool isEffectivelyEmpty() const { return data().m_isEffectivelyEmpty; }
    // The lower-cased wiki-link targets as a set: sorted, each once (a handful of names per note
    // costs a list's room, not a hash table's).
    const QStringList &linkTargets() const { return data().m_linkTargets; }
    // Targets in any order, as a set of the form `linkTargets` has.
    static QStringList linkTargetSet(QStringList targets);

    bool holdsText() const { return std::holds_alternative<QString>(data().m_body); }
    qint64 utf8Length() const { return data().m_contentStamp.length; }
    bool isActive() const { return !data().m_archived && !data().m_trashed; }
    TodoCounts todoCounts() const { return {data().m_todoDone, data().m_todoTotal}; }
    bool hasOpenTodos() const { return data().m_todoDone < data().m_todoTotal; }
    std::optional<QString> fileName() const;
    std::optional<QString> fileStem() const;

    // Equal when identity, stamp, dates, flags, file and folder are; the text is stood for by the stamp.
    friend bool operator==(const Note &a, const Note &b);
    friend bool operator!=(const Note &a, const Note &b) { return !(a == b); }

private:
    // The fields to read; a moved-from note reads as an empty one.
    const Data &data() const { return m_d ? *m_d : emptyData(); }
    static const Data &emptyData();
    // The fields to change: this note's own, copied first when another note shares them.
    Data &edit();

    Snapshot snapshotAt(const QString &path) const;
    void resetDerived();
    void deriveFields(const QString &text);
    void applyHead();
    void chooseTitle();
    // Folds the title and file name again when either differs from what was folded last.
    void foldName(const std::optional<QString> &stem);

    QExplicitlySharedDataPointer<Data> m_d;
    // Beside the shared fields, not among them: lists of notes are searched by id far more often
    // than anything else is read, and this keeps those searches off the fields' blocks.
    QUuid m_id;
};

Q_DECLARE_TYPEINFO(Note, Q_RELOCATABLE_TYPE);

size_t qHash(const Note &note, size_t seed = 0) noexcept;

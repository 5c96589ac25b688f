#pragma once

#include <QHash>
#include <QObject>
#include <QSet>
#include <QString>
#include <optional>

// One reading of a typed to-do: the to-do without its words about when, and when it is for as a
// short English phrase (empty when it says nothing about when or was not read).
struct ReadWhen
{
    QString task;
    QString when;
    friend bool operator==(const ReadWhen &, const ReadWhen &) = default;
};

// A second reader for typed to-dos in which the quick-entry grammar finds no date: the language
// model rewrites the words about when into a phrase the grammar reads ("tomorrow at 9"), so the
// model never makes dates itself. Each text is asked at most once per process; readings stay in
// memory. Main thread only.
class WhenReader : public QObject
{
    Q_OBJECT
public:
    static const QString instructions;
    static constexpr int maxCharacters = 300;

    static WhenReader &shared();

    const QHash<QString, ReadWhen> &readings() const { return m_readings; }
    const QSet<QString> &asking() const { return m_asking; }

    // Whether the quick-entry grammar finds schedule words in the text.
    static bool parserFindsDate(const QString &text);
    // Asks the model to read the text unless it is one word, too long, already read or asked, or
    // the grammar reads it already. Returns at once.
    void consider(const QString &text);
    // The text to use in place of the typed one: the model's task and phrase joined, when the
    // grammar reads that and not the typed text; else the trimmed text.
    QString effectiveInput(const QString &text) const;
    bool isModelReading(const QString &text) const;

    // A model that translated or reworded the to-do loses a word of three letters or more.
    static bool keepsTypedWords(const QString &task, const QString &typed);
    // Blanks, tabs and the other space separators off both ends; line breaks stay.
    static QString trimmed(const QString &text);

signals:
    void changed();

private:
    WhenReader() = default;
    void store(const QString &text, const std::optional<ReadWhen> &answer);

    QHash<QString, ReadWhen> m_readings;
    QSet<QString> m_asking;
};

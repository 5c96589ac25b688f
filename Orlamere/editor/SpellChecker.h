#pragma once

#include <QHash>
#include <QObject>
#include <QSet>
#include <QString>
#include <QStringList>
#include <memory>

#include "platform/Result.h"
#include "platform/TextRange.h"

class Hunspell;

// Says on the main thread that the application's dictionary has been read.
class SpellCheckerLoad : public QObject
{
    Q_OBJECT
signals:
    void loaded();
};

// Spelling through Hunspell and the system's dictionaries (/usr/share/hunspell), in the language
// of the user's locale, else American English. Answers are cached by word: a note repeats its
// words, and a paint asks only for the lines on screen. Main thread.
class SpellChecker
{
public:
    // The application's checker, its dictionary opened on first use; the words the user taught it
    // are kept in the application folder.
    static SpellChecker &shared();
    // The application's checker once its dictionary has been read, else nothing: a paint never
    // waits for the dictionary, which a worker reads (started here when nothing started it), and
    // `load().loaded()` follows when it is there.
    static SpellChecker *ifLoaded();
    // Starts reading the application's dictionary on a worker, once.
    static void loadAside();
    static SpellCheckerLoad &load();

    // A checker of one dictionary ("…/en_US" without the extensions) and a personal word list.
    SpellChecker(const QString &dictionary, const QString &personalWords);
    ~SpellChecker();

    // False when no dictionary could be opened: nothing is then reported misspelt.
    bool isAvailable() const { return m_hunspell != nullptr; }
    QString language() const { return m_language; }

    bool isCorrect(QStringView word);
    QStringList suggestions(QStringView word, int limit = 6);
    // Taken as correct until the application quits.
    void ignore(const QString &word);
    // Taken as correct from now on: added to the personal word list, which is saved.
    Result<void> learn(const QString &word);

    // The misspelt words of a piece of prose. Not prose, and never checked: words with digits,
    // addresses, paths, file extensions, tags, markers with their arguments and `code`. Key names
    // ("Ctrl", "Esc") and the application's name are words.
    QList<TextRange> misspelled(QStringView text);
    // The same for one line, remembered by its text: painting asks again for every line on screen.
    const QList<TextRange> &misspelledLine(const QString &line);
    // Changes whenever a word's verdict may have: a word learned or ignored.
    quint64 generation() const { return m_generation; }

    // The dictionary for a locale name ("de_CH"): its own, the language's, else American English;
    // empty when none is installed.
    static QString dictionaryFor(const QString &locale, const QString &folder = QStringLiteral("/usr/share/hunspell"));

private:
    std::string encode(QStringView word) const;
    QString decode(const std::string &bytes) const;
    void add(const QString &word);

    std::unique_ptr<Hunspell> m_hunspell;
    bool m_utf8 = true;
    QString m_language;
    QString m_personalPath;
    QStringList m_personal;
    QHash<QString, bool> m_known;
    QHash<QString, QList<TextRange>> m_lines;
    QSet<QString> m_ignored;
    quint64 m_generation = 0;
};

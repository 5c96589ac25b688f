#pragma once

#include <QColor>
#include <QList>
#include <QString>
#include <QUuid>
#include <optional>

#include "notes/Article.h"

class Defaults;
class Theme;

// The reader's four looks.
enum class ReaderTheme { app, paper, sepia, night };

struct ReaderLooks
{
    static QList<ReaderTheme> all();
    static QString name(ReaderTheme theme);
    static std::optional<ReaderTheme> named(const QString &name);
    // "Paper", "Sepia", "Night"; the app look is labelled "App Theme" where it is shown.
    static QString title(ReaderTheme theme);
    // The window around the page, for the fixed looks (the app look takes the application's theme).
    struct WindowColors
    {
        QColor background;
        QColor text;
        bool dark = false;
    };
    static WindowColors windowColors(ReaderTheme theme);
};

// The preference keys of the reader, shared by every reader window.
struct ReaderPrefs
{
    static inline const QString theme = QStringLiteral("readerLook");
    static inline const QString font = QStringLiteral("readerFont");
    static inline const QString size = QStringLiteral("readerSize");
    static inline const QString positions = QStringLiteral("readerPositions");
    static constexpr double defaultSize = 20;
    static constexpr double minSize = 14;
    static constexpr double maxSize = 30;
    static constexpr int maxPositions = 300;
    static constexpr double readToEnd = 0.98;

    // How far a note was read, 0 when nothing (or no number) is saved.
    static double savedPosition(Defaults &defaults, const QUuid &note);
    // Past the end clears the note's entry; the dictionary keeps at most 300 entries.
    static void savePosition(Defaults &defaults, double fraction, const QUuid &note);
};

// The one self-contained page the reader shows for an article: header, body rendered from its
// Markdown, local pictures inlined, the looks' stylesheet and the small script through which the
// window changes the look and hears how far the reader got.
class ReaderHTML
{
public:
    struct Look
    {
        QString theme;
        QString font;
        double size = ReaderPrefs::defaultSize;
        QString colors;
        bool operator==(const Look &) const = default;

        QString bodyTag() const;
        // The script that applies this look in place, keeping the fraction in view.
        QString applyScript() const;
    };

    static constexpr qint64 maxInlineImageBytes = 12000000;

    static QString page(const Article::Parts &parts, const std::optional<QString> &file);
    static QString inlineImages(const QString &html, const std::optional<QString> &file);
    // The app look's colours, from the application's theme.
    static QString appColors(const Theme &theme);
    static QString escape(const QString &text);
    static QString number(double value);
    // What the page's script writes to its console to report the fraction read.
    static inline const QString progressPrefix = QStringLiteral("tobu-reader-progress:");
};

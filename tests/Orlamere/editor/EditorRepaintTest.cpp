// Typing repaints only what it changes; what the screen shows afterwards must be what a whole new
// paint of the editor shows.
#include <QApplication>
#include <QImage>
#include <QKeyEvent>
#include <QScreen>
#include <QStyleHints>
#include <QWindow>
#include <gtest/gtest.h>

#include "TestSupport.h"
#include "editor/EditorView.h"
#include "editor/MarkdownTextView.h"
#include "editor/SpellChecker.h"
#include "markdown/MarkdownLayout.h"

namespace {

const QString sample = QStringLiteral(
    "# Trip plan\n\n"
    "Some **bold** and *italic* prose with `code`, a #tag and a [link](https://example.com) that runs long "
    "enough to wrap across the editor column at its usual width, and then some more.\n\n"
    "## Packing\n\n"
    "- [ ] Book hotel @today\n- [x] Passport\n- bullet item\n  - nested item\n1. first\n\n"
    "> A quote that stays a quote\n\n"
    "| Day | Place |\n|---|---|\n| Mon | `Rome` |\n| Tue | **Pisa** |\n\n"
    "```\ncode # not heading\n```\n\n"
    "---\n\n"
    "Last line with ==marked== words.\n");

// The editor as the screen holds it: the pixels the paints so far left in the window's buffer.
QImage onScreen(QWidget *viewport)
{
    const QPoint at = viewport->mapTo(viewport->window(), QPoint(0, 0));
    QWindow *window = viewport->window()->windowHandle();
    return window->screen()
        ->grabWindow(window->winId(), at.x(), at.y(), viewport->width(), viewport->height())
        .toImage()
        .convertToFormat(QImage::Format_RGB32);
}

// The editor painted whole, now.
QImage paintedWhole(QWidget *viewport)
{
    return viewport->grab().toImage().convertToFormat(QImage::Format_RGB32);
}

void settle()
{
    for (int i = 0; i < 5; ++i)
        QApplication::processEvents();
}

void press(QWidget *target, Qt::Key key, const QString &text = QString())
{
    QKeyEvent down(QEvent::KeyPress, key, Qt::NoModifier, text);
    QKeyEvent up(QEvent::KeyRelease, key, Qt::NoModifier, text);
    QApplication::sendEvent(target, &down);
    QApplication::sendEvent(target, &up);
}

} // namespace

// Characters typed into prose until its line wraps, a heading, list items, a quote, a table cell, a
// code block and a link; Backspace, and Return in the middle of a line: after each key the screen
// is what a whole paint draws.
TEST(EditorRepaint, WhatTypingRepaintsMatchesAWholePaint)
{
    // A caret that doesn't blink is drawn by both paints alike.
    QGuiApplication::styleHints()->setCursorFlashTime(0);
    EditorView view(EditorStyle::fromPreferences(ColorScheme::light));
    view.resize(700, 900);
    view.show();
    view.update(QUuid::createUuid(), sample);
    MarkdownTextView *tv = view.textView();
    tv->setFocus();
    ASSERT_TRUE(VellTest::waitFor([&] { return !tv->textLayout()->hasPendingLayout(); }, std::chrono::seconds(10)));
    // The dictionary is read on a worker and the misspelt words are marked once it is there. Should
    // it arrive between the two pictures compared, only the second would have the marks: the
    // comparison starts from a screen painted with it.
    ASSERT_TRUE(VellTest::waitFor([] { return SpellChecker::ifLoaded() != nullptr; }, std::chrono::seconds(10)));
    QWidget *viewport = tv->viewport();
    viewport->update();
    settle();

    struct Step
    {
        const char *where;
        QString before; // the caret goes before this text
        QList<std::pair<Qt::Key, QString>> keys;
    };
    using K = std::pair<Qt::Key, QString>;
    const K a{Qt::Key_A, "a"}, space{Qt::Key_Space, " "}, back{Qt::Key_Backspace, {}};
    const K ret{Qt::Key_Return, "\r"}, star{Qt::Key_Asterisk, "*"};
    const QList<Step> steps = {
        {"prose until it wraps", "and then some more", {a,     a, space, a, a, a, space, a, a, a, a, space, a, a, a, a,
                                                        space, a, a,     a, a, a, space, a, a, a, a, a,     a, a}},
        {"prose, back again", "and then some more", {back, back, back, back, back, back, back, back, back}},
        {"heading", "plan", {a, a, back}},
        {"task", "hotel", {a, space, back, back}},
        {"nested item", "item\n1.", {a, a}},
        {"quote", "stays", {a, space}},
        {"table cell", "Rome", {a, back}},
        {"code block", "not heading", {a, star}},
        {"link text", "link]", {a, back}},
        {"emphasis closed by typing", "marked==", {star, a, a, star}},
        {"line broken and joined", "Place |", {ret, back}},
        {"new line in prose", "prose with", {ret, a}},
    };
    for (const Step &step : steps) {
        const qsizetype at = view.text().indexOf(step.before);
        ASSERT_GE(at, 0) << step.where;
        tv->setSelection({at, 0});
        tv->ensureCursorVisible();
        settle();
        for (qsizetype k = 0; k < step.keys.size(); ++k) {
            press(tv, step.keys[k].first, step.keys[k].second);
            settle();
            const QImage screen = onScreen(viewport);
            const QImage whole = paintedWhole(viewport);
            ASSERT_EQ(screen.size(), whole.size());
            qsizetype differing = 0;
            QRect where;
            for (int y = 0; y < screen.height(); ++y)
                for (int x = 0; x < screen.width(); ++x)
                    if (screen.pixel(x, y) != whole.pixel(x, y)) {
                        ++differing;
                        where |= QRect(x, y, 1, 1);
                    }
            EXPECT_EQ(differing, 0) << step.where << ", key " << k << ": stale pixels in " << where.x() << ","
                                    << where.y() << " " << where.width() << "x" << where.height();
        }
    }
}

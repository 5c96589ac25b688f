/*
 * Turns the draft of a to-do entry into one line telling its schedule. A new draft is stored and
 * drawn at once, while a single-shot timer waits for a pause before the shared reader is asked to
 * consider it. The reader's change signal, a new draft and a new theme all end in the same
 * refresh, which takes the reader's effective input, has it worded, and shows the schedule, a
 * waiting note or nothing.
 */
#include "todopane/WhenPreview.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QRegularExpression>

#include "notes/MarkdownGrammar.h"
#include "notes/NoteTask.h"
#include "notes/ReminderPresets.h"
#include "notes/TaskMarkers.h"
#include "platform/LocaleFormat.h"
#include "todos/WhenReader.h"
#include "ui/Icons.h"
#include "ui/UiFont.h"

std::optional<WhenPreview::Line> WhenPreview::line(const QString &text)
{
    if (text.isEmpty())
        return std::nullopt;
    // The grammar's reading of the trimmed text both tells whether it finds a date and, for the
    // trimmed text this is mostly given, is the reading shown: read once per keystroke.
    const QString trimmed = WhenReader::trimmed(text);
    const QString read = TaskMarkers::parseQuickEntry(trimmed);
    // A parse that gives the text back unchanged found no schedule to mark.
    if (WhenReader::trimmed(read) == trimmed)
        return std::nullopt;
    const QString marked = text == trimmed ? read : TaskMarkers::parseQuickEntry(text);
    // The marked text is dressed as a new to-do line so that NoteTask reads its markers.
    const NoteTask task(0, MarkdownGrammar::newTodoPrefix + marked, false, 0);
    QStringList parts;
    // One schedule at most is named: a reminder wins over a day, and the evening and someday
    // markers count only without either. A repeat rule is added after it.
    if (task.remind)
        parts << ReminderPresets::label(*task.remind);
    else if (task.when)
        parts << LocaleFormat::format(*task.when, QStringLiteral("EEEdMMM"));
    else if (marked.contains(QLatin1String("@evening")))
        parts << QStringLiteral("This Evening");
    else if (marked.contains(QLatin1String("@someday")))
        parts << QStringLiteral("Someday");
    static const QRegularExpression repeat(QString(MarkdownGrammar::everyMarker));
    if (const QRegularExpressionMatch m = repeat.match(marked); m.hasMatch())
        parts << QStringLiteral("repeats ") + m.captured(1);
    // The parse may change the text and still yield none of these parts.
    if (parts.isEmpty())
        return std::nullopt;
    return Line{parts.join(QStringLiteral(" \u00B7 ")), task.remind.has_value()};
}

WhenPreview::WhenPreview(QWidget *parent) : QWidget(parent)
{
    auto *layout = new QHBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(5);
    m_symbol = new QLabel(this);
    m_text = new QLabel(this);
    // Plain text keeps the label from reading typed words as markup.
    m_text->setTextFormat(Qt::PlainText);
    m_mark = new QLabel(this);
    // The model is this computer's, whatever serves it.
    m_mark->setToolTip(tr("Read by the on-device model"));
    m_mark->setAccessibleName(tr("read by the on-device model"));
    layout->addWidget(m_symbol);
    layout->addWidget(m_text);
    layout->addWidget(m_mark);
    m_pause.setSingleShot(true);
    m_pause.setInterval(pauseMs);
    connect(&m_pause, &QTimer::timeout, this, [this] {
        // The draft is read when the timer fires, so the latest words are sent.
        const QString t = WhenReader::trimmed(m_draft);
        if (!t.isEmpty())
            WhenReader::shared().consider(t);
    });
    connect(&WhenReader::shared(), &WhenReader::changed, this, &WhenPreview::refresh);
    // This also refreshes, so the labels must exist by now.
    setTheme(WindowTheme::current());
}

void WhenPreview::setTheme(const WindowTheme &theme)
{
    m_theme = theme;
    refresh();
}

void WhenPreview::setDraft(const QString &draft)
{
    // Compared before the old draft is overwritten. Going from "call" to "call " leaves a running
    // pause alone, since the trimmed words are equal.
    const bool changed = WhenReader::trimmed(draft) != WhenReader::trimmed(m_draft);
    m_draft = draft;
    // Every change of the words starts the pause again; an empty entry asks nothing.
    if (changed || !m_pause.isActive())
        m_pause.start();
    refresh();
}

void WhenPreview::refresh()
{
    const WhenReader &reader = WhenReader::shared();
    const QString t = WhenReader::trimmed(m_draft);
    // This differs from the trimmed draft when the reader supplies other words, and the model mark
    // shows only then.
    const QString effective = reader.effectiveInput(t);
    const std::optional<Line> shown = line(effective);
    const qreal dpr = devicePixelRatioF();
    QPalette pal = m_text->palette();
    if (shown) {
        m_symbol->setPixmap(Icons::pixmap(shown->reminder ? QStringLiteral("bell") : QStringLiteral("calendar"),
                                          m_theme.accent, 12, dpr));
        m_text->setText(shown->text);
        m_text->setFont(uiFont(11.5, QFont::Medium));
        pal.setColor(QPalette::WindowText, m_theme.accent);
        m_mark->setPixmap(Icons::pixmap(QStringLiteral("sparkles"), m_theme.accent, 12, dpr));
        m_mark->setVisible(effective != t);
        m_symbol->show();
    } else if (reader.asking().contains(t)) {
        m_symbol->setPixmap(Icons::pixmap(QStringLiteral("hourglass"), m_theme.listMuted, 11, dpr));
        m_text->setText(tr("Reading the date…"));
        m_text->setFont(uiFont(11.5));
        pal.setColor(QPalette::WindowText, m_theme.listMuted);
        m_mark->hide();
        m_symbol->show();
    } else {
        // Clearing the text also makes shownText() empty, as the label itself is never hidden.
        m_text->clear();
        m_symbol->hide();
        m_mark->hide();
    }
    m_text->setPalette(pal);
}

QString WhenPreview::shownText() const
{
    return m_text->text();
}

bool WhenPreview::showsModelMark() const
{
    return !m_mark->isHidden();
}

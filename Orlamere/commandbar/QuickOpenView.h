#pragma once

#include <QPointer>
#include <QTimer>
#include <QUuid>
#include <QWidget>
#include <atomic>
#include <functional>
#include <memory>
#include <optional>

#include "commandbar/BarCommand.h"
#include "commandbar/QuickOpenModel.h"
#include "theme/Theme.h"

class NoteStore;
class QLabel;
class QLineEdit;
class QKeyEvent;
class QScrollArea;
class QuickOpenRows;
class ThemePreviewCard;

// The command bar: a panel dropped over the main window with a search field, the rows the typed
// text selects and a line of key hints. Driven from the keyboard (arrows, Return, Ctrl+Return,
// Ctrl+K, Tab, Escape and the note actions' keys) and by the pointer. It hands every choice back
// to its owner through one of its signals, at most once, and gives the keyboard back to whatever
// had it when it closes.
class QuickOpenView : public QWidget
{
    Q_OBJECT
public:
    // `memory`: what earlier bars over the same store kept of its notes' names, if any.
    QuickOpenView(NoteStore &store, const Theme &theme, const QString &initialQuery,
                  const std::optional<QUuid> &current, QWidget *parent,
                  std::shared_ptr<QuickSearch::Memory> memory = nullptr);
    ~QuickOpenView() override;

    // True from the moment a bar comes up until it finishes or goes away; the single-key layer
    // stays quiet meanwhile.
    static bool isOpen();

    void setContext(const BarContext &context) { m_context = context; }

    QString query() const { return m_query; }
    void setQuery(const QString &query);
    int index() const { return m_index; }
    void setIndex(int index);
    const std::optional<Note> &actionsFor() const { return m_actionsFor; }
    bool finished() const { return m_finished; }
    // The rows, computed afresh.
    QuickOpenModel::Sections sections() const;
    // The rows last drawn.
    const QList<QuickOpenModel::Sections::Item> &items() const { return m_items; }
    // Whether the full-text rows of the text typed are still being found aside.
    bool textPending() const { return m_sections.textPending; }
    std::optional<Note> selectedNote() const;
    QLineEdit *field() const { return m_field; }
    QWidget *panel() const { return m_panel; }
    ThemePreviewCard *previewCard() const { return m_preview; }
    QString placeholder() const;
    QString emptyText() const;
    std::pair<QString, QString> footer() const;
    QString headerSymbol() const;

    // The key monitor; true when the key was used here.
    bool handleKey(QKeyEvent *event);

    void finish(const std::function<void()> &then = {});
    void open(const Note &note);
    void create(const QString &text);
    void openFolder(const QString &path);
    void choose(const QuickOpenModel::Sections::Item &item);
    void perform(const BarCommand &command);
    void showActions(const Note &note);
    void leaveActions();
    void move(int step);
    void submit(bool commandHeld);

    static constexpr int panelWidth = 560;
    static constexpr int topPadding = 90;
    static constexpr int maxListHeight = 400;
    static constexpr int readPauseMs = 450;

signals:
    void opened(const QUuid &note);
    void created(const QString &text);
    void closed();
    void noteAction(const QUuid &note, const QString &command);

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;
    void paintEvent(QPaintEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;

private:
    void refresh();
    void refreshText();
    void redraw();
    void place();
    void removeMonitor();
    // Marks the bar finished; false when it already was.
    bool handBack();
    void runNoteAction(const Note &note, const QString &command);
    bool isOurKey(QKeyEvent *event) const;

    NoteStore &m_store;
    Theme m_theme;
    std::optional<QUuid> m_current;
    BarContext m_context;
    QString m_query;
    int m_index = 0;
    bool m_monitor = false;
    QPointer<QWidget> m_previousResponder;
    bool m_finished = false;
    std::optional<Note> m_actionsFor;
    QString m_queryBeforeActions;
    QList<QuickOpenModel::Sections::Item> m_items;
    QuickOpenModel::Sections m_sections;
    QTimer m_reading;
    bool m_settingQuery = false;
    // Names and full-text answers kept between keystrokes.
    std::shared_ptr<QuickSearch::Memory> m_memory;
    // Counts the texts handed to the index to rank; shared with the ranking thread.
    std::shared_ptr<std::atomic<quint64>> m_textTicket = std::make_shared<std::atomic<quint64>>(0);
    void rankTextLater();

    QWidget *m_panel;
    QLabel *m_symbol;
    QLineEdit *m_field;
    QWidget *m_body;
    QLabel *m_emptyText;
    QLabel *m_createHint;
    QWidget *m_emptyRow;
    QScrollArea *m_scroll;
    QuickOpenRows *m_rows;
    QWidget *m_previewLine;
    QWidget *m_previewBox;
    ThemePreviewCard *m_preview;
    // Why the last change chosen couldn't be made, shown until the text changes.
    QString m_notice;
    QLabel *m_footerLeft;
    QLabel *m_footerRight;
};

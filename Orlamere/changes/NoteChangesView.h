#pragma once

#include <QHash>
#include <QUuid>
#include <QWidget>
#include <optional>

#include "agents/base/AgentChange.h"
#include "agents/log/AgentLog.h"
#include "changes/ChangeRow.h"
#include "notes/NoteChange.h"
#include "ui/WindowTheme.h"

class QLabel;
class QPushButton;
class QScrollArea;
class QStackedWidget;
class QVBoxLayout;

// The Changes of one note: what people sharing its folder and agents did to its lines, newest
// first with agents' waiting suggestions on top, with accept, reject and undo. Follows every new
// recorded change while it is shown. The rows are keyed on the change's author, whoever wrote it
// through the change log (an agent, a plug-in).
class NoteChangesView : public QWidget
{
    Q_OBJECT
public:
    // With `withDone`, the header has a "Done" button that announces `done`.
    NoteChangesView(const QUuid &noteID, const WindowTheme &theme, bool withDone = false, QWidget *parent = nullptr);

    void load();
    const QList<NoteChange> &changes() const { return m_changes; }
    ChangeRow::State state(const NoteChange &change) const;
    // Why the last accept or undo did not go through; none after one that did.
    const std::optional<QString> &problem() const { return m_problem; }
    // The rows made so far (they are made as they scroll into sight).
    QList<ChangeRow *> rows() const;

    void accept(const NoteChange &change);
    void reject(const NoteChange &change);
    void undo(const NoteChange &change);

    // Rows are made in pages as the list scrolls.
    static constexpr int rowsPerPage = 30;

signals:
    void done();

private:
    void handle(AgentLog::Outcome outcome, const QString &verb, const NoteChange &change);
    void rebuild();
    void addRows();

    QUuid m_noteID;
    WindowTheme m_theme;
    QList<NoteChange> m_changes;
    QHash<qint64, AgentChange> m_agentChanges;
    std::optional<QString> m_problem;

    QStackedWidget *m_pages;
    QLabel *m_problemLabel;
    QScrollArea *m_scroll;
    QWidget *m_list;
    QVBoxLayout *m_rows;
    int m_made = 0;
};

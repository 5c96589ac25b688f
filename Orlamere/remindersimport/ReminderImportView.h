#pragma once

#include <QDialog>
#include <QList>
#include <QSet>
#include <QStringList>
#include <functional>
#include <optional>

#include "reminderimport/ImportedList.h"
#include "reminderimport/ReminderImportSummary.h"
#include "reminderimport/RemindersReader.h"

class NoteStore;
class QCheckBox;
class QLabel;
class QPushButton;
class QVBoxLayout;

// The sheet that copies task lists (a vdir folder or an .ics file) into to-do notes: the user
// picks where the tasks are, chooses lists and options, imports, and sees what was added. It
// reads through RemindersReader and writes only through ReminderImport; what it reads is never
// changed. Its state lives as long as the sheet.
class ReminderImportView : public QDialog
{
    Q_OBJECT
public:
    enum class Phase { intro, unreadable, loading, ready, importing, done };

    ReminderImportView(NoteStore &store, QWidget *parent = nullptr);

    // Reading runs through this: `work` may block, `done` must run on the main thread. By
    // default the work runs on the shared worker pool.
    using Runner = std::function<void(std::function<RemindersReader::Reading()> work,
                                      std::function<void(RemindersReader::Reading)> done)>;
    void setRunner(Runner runner) { m_runner = std::move(runner); }

    // Reads the folder or file and shows its lists (what "Choose Folder…" and "Choose File…" do
    // once a place is picked).
    void choose(const QString &source);
    void load();
    // Imports the chosen lists into the "Reminders" folder.
    void importChosen();

    Phase phase() const { return m_phase; }
    const QList<ImportedList> &lists() const { return m_lists; }
    const QSet<QString> &selected() const { return m_selected; }
    void setSelected(const QString &id, bool on);
    void setIncludeDone(bool on);
    void setFull(bool on);
    QList<ImportedList> chosenLists() const;
    const std::optional<ReminderImportResult> &result() const { return m_result; }
    // What reading left out of the chosen lists.
    QStringList problems() const;
    const QString &failure() const { return m_failure; }
    QPushButton *importButton() const { return m_import; }
    // The texts on screen, for the tests and the accessibility tree.
    QStringList shownTexts() const;

    // The texts of the sheet, from the values they show.
    static QString detailLine(const ImportedList &list);
    static QString countLine(const ReminderImportSummary &summary);
    static QString footer(bool full);
    static QString headline(const ReminderImportResult &result);
    static QString resultLine(const ReminderImportResult &result);

signals:
    // After every import: a sync pass is wanted when sync is on.
    void syncRequested(const QString &reason);
    void phaseChanged();

private:
    void setPhase(Phase phase);
    void apply(int loadID, const RemindersReader::Reading &reading);
    void render();
    void refreshSelection();
    QWidget *introPage();
    QWidget *unreadablePage();
    QWidget *loadingPage();
    QWidget *selectionPage();
    QWidget *donePage();
    void pickFolder();
    void pickFile();

    NoteStore &m_store;
    Runner m_runner;
    Phase m_phase = Phase::intro;
    QString m_source;
    QList<ImportedList> m_lists;
    QSet<QString> m_selected;
    bool m_includeDone = false;
    bool m_full = false;
    int m_loadID = 0;
    RemindersReader::Reading m_reading; // the latest applied, for what it left out
    QString m_failure;
    std::optional<ReminderImportResult> m_result;

    QVBoxLayout *m_layout = nullptr;
    QWidget *m_page = nullptr;
    QWidget *m_goodToKnow = nullptr;
    QVBoxLayout *m_goodToKnowRows = nullptr;
    QLabel *m_footer = nullptr;
    QLabel *m_count = nullptr;
    QPushButton *m_import = nullptr;
};

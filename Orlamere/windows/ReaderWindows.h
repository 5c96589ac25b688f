#pragma once

#include <QUuid>
#include <QWidget>
#include <memory>

class FolderWatcher;
class NoteStore;
class ReaderPage;

// A Markdown file from disk, for reading. It is not imported: the window reads the file again
// whenever anything changes in its folder while the window is on screen.
class FileReaderWindow : public QWidget
{
    Q_OBJECT
public:
    explicit FileReaderWindow(const QString &path, QWidget *parent = nullptr);
    ~FileReaderWindow() override;

    const QString &path() const { return m_path; }
    int revision() const { return m_revision; }
    bool isWatching() const { return m_watcher != nullptr; }
    ReaderPage *page() const { return m_page; }

    static constexpr QSize defaultSize{780, 900};
    // Changes in the folder are gathered for this long into one reload.
    static constexpr double watchLatency = 0.4;

protected:
    void showEvent(QShowEvent *event) override;
    void hideEvent(QHideEvent *event) override;

private:
    void reload();

    QString m_path;
    int m_revision = 0;
    ReaderPage *m_page;
    std::unique_ptr<FolderWatcher> m_watcher;
};

// One note of the library, for reading.
class ReaderWindow : public QWidget
{
    Q_OBJECT
public:
    ReaderWindow(const QUuid &id, NoteStore &store, QWidget *parent = nullptr);

    const QUuid &id() const { return m_id; }
    ReaderPage *page() const { return m_page; }

    static constexpr QSize defaultSize{780, 900};

private:
    void refresh();

    QUuid m_id;
    NoteStore &m_store;
    ReaderPage *m_page;
};

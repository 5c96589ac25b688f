#pragma once

#include <QUuid>
#include <QWidget>
#include <memory>

class FolderWatcher;
class NoteStore;
class ReaderView;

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
    ReaderView *reader() const { return m_reader; }

    static constexpr QSize defaultSize{780, 900};
    // Changes in the folder are gathered for this long into one reload.
    static constexpr double watchLatency = 0.4;

protected:
    void showEvent(QShowEvent *event) override;
    void hideEvent(QHideEvent *event) override;

private:
    QString m_path;
    int m_revision = 0;
    ReaderView *m_reader;
    std::unique_ptr<FolderWatcher> m_watcher;
};

// One note of the library, for reading.
class ReaderWindow : public QWidget
{
    Q_OBJECT
public:
    ReaderWindow(const QUuid &id, NoteStore &store, QWidget *parent = nullptr);

    const QUuid &id() const { return m_id; }
    ReaderView *reader() const { return m_reader; }

    static constexpr QSize defaultSize{780, 900};

private:
    QUuid m_id;
    ReaderView *m_reader;
};

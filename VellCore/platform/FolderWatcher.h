#pragma once

#include <QHash>
#include <QObject>
#include <QString>
#include <functional>
#include <memory>

class QSocketNotifier;
class QTimer;

// Tells its owner, on the main thread, that something changed somewhere below a folder. It says
// nothing about what changed: the owner rescans. The first change after a quiet spell is
// delivered at once; later ones are gathered for `latency` seconds into one further call.
// Subfolders are watched as they appear; symbolic links are not followed.
class FolderWatcher : public QObject
{
    Q_OBJECT
public:
    // A running watcher, or null when the folder can't be watched.
    static std::unique_ptr<FolderWatcher> create(const QString &folder, double latency, std::function<void()> onChange);
    ~FolderWatcher() override;

private:
    FolderWatcher(int fd, double latency, std::function<void()> onChange);
    bool addTree(const QString &path);
    void readEvents();
    void deliverOrGather();
    void latencyElapsed();

    int m_fd = -1;
    QSocketNotifier *m_notifier = nullptr;
    QTimer *m_timer = nullptr;
    std::function<void()> m_onChange;
    QHash<int, QString> m_paths;
    bool m_pending = false;
};

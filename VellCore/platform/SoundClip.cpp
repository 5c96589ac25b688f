/*
 * Plays short sounds through a QSoundEffect that each clip creates at its first play() and reuses.
 * Clips are registered in one set while they live, so anyLoading() can look them over and
 * settleLoading() can run the event loop until none is loading or the time is up. fileFor() works
 * apart from playback: it copies a resource into the cache folder and remembers the path.
 */
#include "SoundClip.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QSet>
#include <QSoundEffect>
#include <QThread>
#include <QUrl>

#include "platform/AppSupport.h"
#include "platform/FileIO.h"

namespace {

QSet<const SoundClip *> &liveClips()
{
    static QSet<const SoundClip *> clips;
    return clips;
}

} // namespace

SoundClip::SoundClip(const QString &resource, double volume, QObject *parent)
    : QObject(parent)
    , m_resource(resource)
    , m_volume(volume)
{
    liveClips().insert(this);
}

SoundClip::~SoundClip()
{
    liveClips().remove(this);
}

bool SoundClip::anyLoading()
{
    // A clip that was never played has no effect yet, so it can't be loading.
    for (const SoundClip *clip : std::as_const(liveClips()))
        if (clip->m_effect && clip->m_effect->status() == QSoundEffect::Loading)
            return true;
    return false;
}

void SoundClip::settleLoading(int timeoutMs)
{
    const QDeadlineTimer deadline(timeoutMs);
    while (anyLoading() && !deadline.hasExpired()) {
        // The loader thread reports through queued signals.
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
        // processEvents() returns early when nothing is pending; the pause keeps the loop from
        // spinning.
        QThread::msleep(2);
    }
}

bool SoundClip::exists(const QString &resource)
{
    return QFile::exists(resource);
}

bool SoundClip::isAvailable() const
{
    return exists(m_resource);
}

void SoundClip::play()
{
    if (!isAvailable())
        return;
    if (!m_effect) {
        // Created on first use: opening the audio output costs a round trip to the sound server.
        m_effect = new QSoundEffect(this);
        m_effect->setVolume(float(m_volume));
        // ":/sounds/Beep.wav" becomes "qrc:/sounds/Beep.wav"; a path without the leading colon is
        // taken as a local file.
        m_effect->setSource(m_resource.startsWith(QLatin1Char(':')) ? QUrl(QStringLiteral("qrc") + m_resource)
                                                                    : QUrl::fromLocalFile(m_resource));
    }
    m_effect->stop();
    m_effect->play();
}

void SoundClip::stop()
{
    if (m_effect)
        m_effect->stop();
}

bool SoundClip::isPlaying() const
{
    return m_effect && m_effect->isPlaying();
}

void SoundClip::beep()
{
    // Never deleted, so it stays in the set that settleLoading() looks over.
    static auto *clip = new SoundClip(QStringLiteral(":/sounds/Beep.wav"), 0.6);
    clip->play();
}

std::optional<QString> SoundClip::fileFor(const QString &resource)
{
    static QHash<QString, QString> written;
    // A remembered path counts only while its file is there: the cache folder may be cleared while
    // the program runs.
    if (const auto it = written.constFind(resource); it != written.cend() && QFile::exists(*it))
        return *it;
    QFile source(resource);
    if (!source.open(QIODevice::ReadOnly))
        return std::nullopt;
    const QByteArray bytes = source.readAll();
    const QString folder = AppSupport::cacheDirectory() + QStringLiteral("/Sounds");
    const QString path = folder + QLatin1Char('/') + QFileInfo(resource).fileName();
    // A missing copy reports size 0 and so gets written; one of the same size is kept.
    if (QFileInfo(path).size() != bytes.size()) {
        if (!FileIO::createDirectory(folder).ok() || !FileIO::writeData(bytes, path).ok())
            return std::nullopt;
    }
    written.insert(resource, path);
    return path;
}

#include "readerviews/ReaderEngine.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QPluginLoader>

#include "platform/ModuleLoader.h"
#include "reader/ArticleClipper.h"

namespace {
bool s_loaded = false;
}

ReaderModule *ReaderEngine::module(QString *problem)
{
    static QString why;
    // The initialiser runs once, so a failure is kept too and later calls don't try again; they
    // get the same null and the same reason.
    static ReaderModule *loaded = [] {
        QStringList places{QCoreApplication::applicationDirPath() + QLatin1Char('/') + moduleName};
#ifdef TOBU_READER_MODULE_BUILT
        places << QStringLiteral(TOBU_READER_MODULE_BUILT);
#endif
        ReaderModule *module = loadModule<ReaderModule>(places, moduleName, QStringLiteral("reader module"), why);
        s_loaded = module != nullptr;
        return module;
    }();
    if (!loaded && problem)
        *problem = why;
    return loaded;
}

void ReaderEngine::connectClipper()
{
    ArticleClipper &clipper = ArticleClipper::shared();
    // A page maker already set is kept, so a repeated call changes nothing.
    if (clipper.hasPageMaker())
        return;
    // The module is loaded with the first clip, not before.
    clipper.setPageMaker([](ClipPage::Events events) -> std::unique_ptr<ClipPage> {
        QString problem;
        ReaderModule *m = module(&problem);
        if (!m) {
            struct Missing : ClipPage
            {
                Missing(ClipPage::Events e, QString why) : events(std::move(e)), problem(std::move(why)) { }
                void load(const QUrl &, int) override
                {
                    // Queued, so the failure is reported after load() has returned. The callback
                    // and text are copied because the page may be gone by then.
                    QMetaObject::invokeMethod(
                        QCoreApplication::instance(), [f = events.finished, p = problem] { f(p, false); },
                        Qt::QueuedConnection);
                }
                void stop() override { }
                QUrl url() const override { return {}; }
                void run(const QString &, std::function<void(const QVariant &, const QString &)> done) override
                {
                    done({}, problem);
                }
                ClipPage::Events events;
                QString problem;
            };
            return std::make_unique<Missing>(std::move(events), problem);
        }
        return m->makeClipPage(std::move(events));
    });
}

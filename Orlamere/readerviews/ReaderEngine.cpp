#include "readerviews/ReaderEngine.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QPluginLoader>

#include "reader/ArticleClipper.h"

namespace {
bool s_loaded = false;
}

ReaderModule *ReaderEngine::module(QString *problem)
{
    static QString why;
    static ReaderModule *loaded = []() -> ReaderModule * {
        QStringList places{QCoreApplication::applicationDirPath() + QLatin1Char('/') + moduleName};
#ifdef TOBU_READER_MODULE_BUILT
        places << QStringLiteral(TOBU_READER_MODULE_BUILT);
#endif
        QStringList tried;
        for (const QString &path : places) {
            if (!QFile::exists(path))
                continue;
            // Kept loaded for the rest of the run: pages and views live in its code.
            QPluginLoader loader(path);
            if (auto *m = qobject_cast<ReaderModule *>(loader.instance())) {
                s_loaded = true;
                return m;
            }
            tried << QDir::toNativeSeparators(path) + QStringLiteral(": ") + loader.errorString();
        }
        why = tried.isEmpty()
            ? QStringLiteral("The reader module (%1) isn\u2019t installed.").arg(moduleName)
            : QStringLiteral("The reader module can\u2019t be loaded: ") + tried.join(QStringLiteral("; "));
        return nullptr;
    }();
    if (!loaded && problem)
        *problem = why;
    return loaded;
}

bool ReaderEngine::isLoaded()
{
    return s_loaded;
}

void ReaderEngine::connectClipper()
{
    ArticleClipper &clipper = ArticleClipper::shared();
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

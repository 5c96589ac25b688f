#pragma once

#include <QObject>

#include "readerviews/ReaderEngine.h"

// The clipper's pages and the reader's views on Qt's web engine.
class ReaderWebModule : public QObject, public ReaderModule
{
    Q_OBJECT
    Q_PLUGIN_METADATA(IID ReaderModule_iid)
    Q_INTERFACES(ReaderModule)
public:
    ReaderWebModule();
    ~ReaderWebModule() override;
    std::unique_ptr<ClipPage> makeClipPage(ClipPage::Events events) override;
    std::unique_ptr<ReaderWebView> makeView(QWidget *parent, ReaderWebView::Events events) override;
};

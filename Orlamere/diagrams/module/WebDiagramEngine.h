#pragma once

#include <QObject>

#include "diagrams/DiagramEngine.h"

// The diagram pages on Qt's web engine.
class WebDiagramModule : public QObject, public DiagramModule
{
    Q_OBJECT
    Q_PLUGIN_METADATA(IID DiagramModule_iid)
    Q_INTERFACES(DiagramModule)
public:
    std::unique_ptr<DiagramEngine> makeEngine() override;
};

#pragma once

#include <QScrollArea>

// The credits: every project this build ships with, its use, notice and licence, then the
// authors of the adapted colour schemes. Keeps no state beyond which licences are open.
class AcknowledgementsView : public QScrollArea
{
    Q_OBJECT
public:
    explicit AcknowledgementsView(QWidget *parent = nullptr);
};

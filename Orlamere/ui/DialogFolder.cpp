#include "ui/DialogFolder.h"

#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QLineEdit>
#include <QPrintDialog>
#include <QPrinter>
#include <QStandardPaths>
#include <QTimer>

#include "platform/Defaults.h"

namespace DialogFolder {

QString start()
{
    const QString last = Defaults::standard().stringValue(key);
    if (!last.isEmpty() && QFileInfo(last).isDir())
        return last;
    const QString documents = QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation);
    return QFileInfo(documents).isDir() ? documents : QDir::homePath();
}

void remember(const QString &chosen)
{
    if (chosen.isEmpty())
        return;
    const QFileInfo info(chosen);
    const QString folder = QDir::cleanPath(info.isDir() ? info.absoluteFilePath() : info.absolutePath());
    if (folder != Defaults::standard().stringValue(key))
        Defaults::standard().setString(key, folder);
}

bool run(QFileDialog &dialog)
{
    dialog.setDirectory(start());
    if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty())
        return false;
    remember(dialog.selectedFiles().first());
    return true;
}

bool run(QPrintDialog &dialog)
{
    QPrinter *printer = dialog.printer();
    if (printer->outputFileName().isEmpty())
        // Qt fills its file field with a file in the working folder or home as the dialog shows.
        // The field is found by the name Qt's own form gives it; should a later Qt name it
        // otherwise, the proposal stays Qt's.
        QTimer::singleShot(0, &dialog, [&dialog, printer] {
            auto *file = dialog.findChild<QLineEdit *>(QStringLiteral("filename"));
            if (!file)
                return;
            // Qt names the file after the document only on X11; elsewhere it proposes a folder.
            QString name = QFileInfo(file->text()).fileName();
            if (name.isEmpty())
                name = (printer->docName().isEmpty() ? QStringLiteral("print") : printer->docName())
                           .replace(QLatin1Char('/'), QLatin1Char('-'))
                    + QStringLiteral(".pdf");
            file->setText(QDir(start()).filePath(name));
        });
    if (dialog.exec() != QDialog::Accepted)
        return false;
    if (printer->outputFormat() == QPrinter::PdfFormat && !printer->outputFileName().isEmpty())
        remember(printer->outputFileName());
    return true;
}

} // namespace DialogFolder

#pragma once

#include <QString>

class QFileDialog;
class QPrintDialog;

// The one folder every file dialog opens in (export, export all, import, print to a file, choosing
// a library folder): where the user last saved to or picked from, kept across launches; the
// Documents folder (else home) until then, or when that folder is gone.
namespace DialogFolder {

inline const QString key = QStringLiteral("lastDialogFolder");

QString start();
// Remembers the folder of what the user chose: a file's folder, or the folder itself.
void remember(const QString &chosen);

// A file dialog opening in `start()`, remembering what it was accepted with.
bool run(QFileDialog &dialog);
// A print dialog whose file destination starts in `start()`; remembers the file printed to.
bool run(QPrintDialog &dialog);

} // namespace DialogFolder

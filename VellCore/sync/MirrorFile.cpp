/*
 * Reads a mirrorFile row by column name; fileID alone is read as a value that may be missing.
 */
#include "sync/MirrorFile.h"

#include "sync/RowReader.h"

MirrorFile MirrorFile::fromRow(RowReader &row)
{
    MirrorFile m;
    m.noteID = row.uuid("noteID");
    m.relPath = row.text("relPath");
    m.fileID = row.optionalInteger("fileID");
    m.mtime = row.real("mtime");
    m.size = row.integer("size");
    m.hash = row.text("hash");
    return m;
}

-- A sync database as the migrations "v1" and "v2-attachments" left it, with a few rows.
CREATE TABLE schema_migrations (identifier TEXT NOT NULL PRIMARY KEY);
INSERT INTO schema_migrations VALUES ('v1'), ('v2-attachments');
CREATE TABLE note (id TEXT NOT NULL PRIMARY KEY, relPath TEXT NOT NULL, title TEXT NOT NULL,
  preview TEXT NOT NULL DEFAULT '', body TEXT NOT NULL, createdAt DOUBLE NOT NULL, modifiedAt DOUBLE NOT NULL,
  contentHash TEXT NOT NULL, isTrashed BOOLEAN NOT NULL DEFAULT 0, isLocked BOOLEAN NOT NULL DEFAULT 0,
  baseBody TEXT, baseHash TEXT, systemFields BLOB, needsUpload BOOLEAN NOT NULL DEFAULT 0);
CREATE INDEX note_on_modifiedAt ON note(modifiedAt);
CREATE INDEX note_on_needsUpload ON note(needsUpload);
CREATE TABLE noteMeta (noteID TEXT NOT NULL PRIMARY KEY, pinned BOOLEAN NOT NULL DEFAULT 0,
  favorite BOOLEAN NOT NULL DEFAULT 0, pinnedModifiedAt DOUBLE NOT NULL, favoriteModifiedAt DOUBLE NOT NULL,
  systemFields BLOB, needsUpload BOOLEAN NOT NULL DEFAULT 0);
CREATE TABLE setting (key TEXT NOT NULL PRIMARY KEY, value TEXT NOT NULL, modifiedAt DOUBLE NOT NULL,
  systemFields BLOB, needsUpload BOOLEAN NOT NULL DEFAULT 0);
CREATE TABLE syncState (key TEXT NOT NULL PRIMARY KEY, blob BLOB);
CREATE TABLE noteVersion (id INTEGER PRIMARY KEY AUTOINCREMENT, noteID TEXT NOT NULL, body TEXT NOT NULL,
  savedAt DOUBLE NOT NULL);
CREATE INDEX noteVersion_on_noteID ON noteVersion(noteID);
CREATE TABLE pendingDelete (recordName TEXT NOT NULL PRIMARY KEY, systemFields BLOB);
CREATE TABLE mirrorFile (noteID TEXT NOT NULL PRIMARY KEY, relPath TEXT NOT NULL UNIQUE, fileID INTEGER,
  mtime DOUBLE NOT NULL, size INTEGER NOT NULL, hash TEXT NOT NULL);
CREATE VIRTUAL TABLE noteSearch USING fts5(title, body, tokenize='unicode61 remove_diacritics 2',
  content='note', content_rowid='rowid');
CREATE TRIGGER __noteSearch_ai AFTER INSERT ON note BEGIN
  INSERT INTO noteSearch(rowid, title, body) VALUES (new.rowid, new.title, new.body);
END;
CREATE TRIGGER __noteSearch_ad AFTER DELETE ON note BEGIN
  INSERT INTO noteSearch(noteSearch, rowid, title, body) VALUES ('delete', old.rowid, old.title, old.body);
END;
CREATE TRIGGER __noteSearch_au AFTER UPDATE ON note BEGIN
  INSERT INTO noteSearch(noteSearch, rowid, title, body) VALUES ('delete', old.rowid, old.title, old.body);
  INSERT INTO noteSearch(rowid, title, body) VALUES (new.rowid, new.title, new.body);
END;
CREATE TABLE attachment (relPath TEXT NOT NULL PRIMARY KEY, hash TEXT NOT NULL, systemFields BLOB,
  needsUpload BOOLEAN NOT NULL DEFAULT 0);

INSERT INTO note (id, relPath, title, preview, body, createdAt, modifiedAt, contentHash, needsUpload)
  VALUES ('0F8E1C2A-5D3B-4E6F-8A9B-1C2D3E4F5A6B', 'Old note.md', 'Old note', 'written before shared folders',
          '# Old note' || char(10) || char(10) || 'written before shared folders', 1700000000.25, 1700000100.5,
          'c0ffee', 1);
INSERT INTO pendingDelete VALUES ('Note:11111111-2222-3333-4444-555555555555', x'0102'),
  ('NoteMeta:11111111-2222-3333-4444-555555555555', NULL);
INSERT INTO attachment VALUES ('assets/Old/a.png', 'abc', NULL, 1);

-- database.db as written at schema version 1
CREATE TABLE key_values (key TEXT NOT NULL, value TEXT NOT NULL, updated_at INTEGER NOT NULL DEFAULT (CAST(strftime('%s', CURRENT_TIMESTAMP) AS INTEGER)), PRIMARY KEY (key));
PRAGMA user_version = 1;

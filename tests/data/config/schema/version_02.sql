-- database.db as written at schema version 2
CREATE TABLE key_values (key TEXT NOT NULL, value TEXT NOT NULL, updated_at INTEGER NOT NULL DEFAULT (CAST(strftime('%s', CURRENT_TIMESTAMP) AS INTEGER)), PRIMARY KEY (key));
CREATE TABLE symbols (id INTEGER NOT NULL PRIMARY KEY AUTOINCREMENT, platform TEXT NOT NULL, type TEXT NOT NULL, symbol TEXT NOT NULL, prefix TEXT NULL, suffix TEXT NULL);
INSERT INTO symbols (id, platform, type, symbol, prefix, suffix) VALUES (7, 'Binance', 'USDT', 'BTCUSDT', 'BTC', 'USDT');
INSERT INTO symbols (id, platform, type, symbol, prefix, suffix) VALUES (9, 'OKX', 'COIN', 'ETHUSD', 'ETH', NULL);
PRAGMA user_version = 2;

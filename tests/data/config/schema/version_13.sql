-- database.db as written at schema version 13
CREATE TABLE key_values (key TEXT NOT NULL, value TEXT NOT NULL, updated_at INTEGER NOT NULL DEFAULT (CAST(strftime('%s', CURRENT_TIMESTAMP) AS INTEGER)), PRIMARY KEY (key));
CREATE TABLE symbols (id INTEGER NOT NULL PRIMARY KEY AUTOINCREMENT, platform TEXT NOT NULL, type TEXT NOT NULL, mode TEXT NOT NULL, symbol TEXT NOT NULL, prefix TEXT NULL, suffix TEXT NULL, base_asset TEXT NULL, quote_asset TEXT NULL, price_place INTEGER NULL, min_trade REAL NULL, max_trade REAL NULL, min_lever REAL NULL, max_lever REAL NULL, extra TEXT NULL);
INSERT INTO symbols (id, platform, type, mode, symbol, prefix, suffix, price_place) VALUES (7, 'Binance', 'Futures', 'USDT', 'BTCUSDT', 'BTC', 'USDT', 2);
CREATE TABLE logs (id INTEGER NOT NULL PRIMARY KEY AUTOINCREMENT, type TEXT NOT NULL, status_code INTEGER NULL, message TEXT NOT NULL, create_at INTEGER NOT NULL DEFAULT (CAST(strftime('%s', CURRENT_TIMESTAMP) AS INTEGER)));
INSERT INTO logs (type, status_code, message, create_at) VALUES ('http', 500, 'old failure', 1600000000);
CREATE TABLE api_accounts (id INTEGER NOT NULL PRIMARY KEY AUTOINCREMENT, platform TEXT NOT NULL, name TEXT NOT NULL, status INTEGER NOT NULL DEFAULT 1, is_default INTEGER NOT NULL DEFAULT 0, last_checked_at TEXT NOT NULL DEFAULT '', message TEXT NOT NULL DEFAULT '', api_key_cipher TEXT NOT NULL, api_key_nonce TEXT NOT NULL, api_key_mac TEXT NOT NULL, api_secret_cipher TEXT NOT NULL, api_secret_nonce TEXT NOT NULL, api_secret_mac TEXT NOT NULL, api_passphrase_cipher TEXT NOT NULL DEFAULT '', api_passphrase_nonce TEXT NOT NULL DEFAULT '', api_passphrase_mac TEXT NOT NULL DEFAULT '', created_at INTEGER NOT NULL DEFAULT (CAST(strftime('%s', CURRENT_TIMESTAMP) AS INTEGER)), updated_at INTEGER NOT NULL DEFAULT (CAST(strftime('%s', CURRENT_TIMESTAMP) AS INTEGER)), UNIQUE (platform, name));
INSERT INTO api_accounts (platform, name, api_key_cipher, api_key_nonce, api_key_mac, api_secret_cipher, api_secret_nonce, api_secret_mac) VALUES ('Binance', 'main', 'c1', 'n1', 'm1', 'c2', 'n2', 'm2');
CREATE TABLE configs (key TEXT NOT NULL, value TEXT NOT NULL, updated_at INTEGER NOT NULL DEFAULT (CAST(strftime('%s', CURRENT_TIMESTAMP) AS INTEGER)), PRIMARY KEY (key));
INSERT INTO configs (key, value) VALUES ('marketMode', 'Spot');
CREATE TABLE order_config (name TEXT NOT NULL, value TEXT NOT NULL, updated_at INTEGER NOT NULL DEFAULT (CAST(strftime('%s', CURRENT_TIMESTAMP) AS INTEGER)), PRIMARY KEY (name));
INSERT INTO order_config (name, value) VALUES ('lever', '20');
PRAGMA user_version = 13;

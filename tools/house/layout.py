#!/usr/bin/env python3
"""The source tree's layout: where each file of the older app/common tree lives now.

Run from the repository root:
  tools/house/layout.py table          write tools/house/moves.tsv (old path -> new path)
  tools/house/layout.py apply          git mv every file that is still at an old path and
                                       rewrite every #include to the files' new paths
The rules are ordered; the first that matches a path decides. Applying twice is harmless,
so a branch that still adds files at old paths is brought over by applying again.
"""
import os
import re
import subprocess
import sys

EXCHANGES = ["binance", "okx", "bybit", "bitget", "htx"]


def stem(path):
    base = os.path.basename(path)
    return base.rsplit(".", 1)[0], base.rsplit(".", 1)[1]


def prefixed(venue, base):
    return base if base.startswith(venue + "_") else f"{venue}_{base}"


# ---- app/common/services/*.{h,cpp} ----
SERVICES_DIR = {
    # storage
    "app_data_directory": "core/storage", "app_database": "core/storage", "atomic_file": "core/storage",
    "config_service": "core/storage", "config_service_market_mode": "core/storage",
    "config_service_symbol_catalog": "core/storage", "config_toml": "core/storage",
    "db_config_service": "core/storage", "database_records": "core/storage",
    "database_service": "core/storage", "database_service_records": "core/storage",
    "sqlite_database": "core/storage", "sqlite_worker": "core/storage", "table_definition": "core/storage",
    "change_set": "core/storage", "app_chart_settings": "core/storage", "chart_setting_types": "core/storage",
    "order_config_service": "core/storage",
    "credential_cipher": "core/storage/secrets", "master_key_file": "core/storage/secrets",
    "master_key_provider": "core/storage/secrets", "keychain_master_key_provider": "core/storage/secrets",
    "keychain_job": "core/storage/secrets",
    # net
    "http_service": "core/net", "http_service_error": "core/net", "http_service_response": "core/net",
    "web_socket_client": "core/net", "web_socket_service": "core/net", "proxy_resolver": "core/net",
    "public_ip_lookup": "core/net", "vendor_endpoints": "core/net", "kline_ping_service": "core/net",
    # market
    "stream_service": "core/market", "web_socket_stream_service": "core/market",
    "web_socket_stream_service_delivery": "core/market", "web_socket_stream_service_klines": "core/market",
    "position_price_links": "core/orders/service", "position_price_updater": "core/orders/service",
    # accounts
    "session_token_source": "core/accounts", "switch_task_runner": "core/accounts",
    # shell
    "app_info_service": "core/shell", "app_notification_service": "core/shell",
    "app_update_service": "core/shell", "updater_backend": "core/shell", "audio_service": "core/shell",
    "audio_cue_backend": "core/shell", "sound_cue": "core/shell", "keep_alive_inhibitor": "core/shell",
    "system_keep_alive_service": "core/shell", "startup_notices": "core/shell", "log_service": "core/shell",
    "home_presentation_bridge_service": "core/shell", "trading_snapshot_bridge_service": "core/shell",
    "market_mode_switch_presenter": "core/shell",
    # framework
    "async_mutex": "framework",
    # strategy
    "blueprint_workspace_registry": "strategy/workspace", "blueprint_workspace_service": "strategy/workspace",
}

# ---- app/common/services/order/* that are not about one exchange ----
ORDER_CONTRACT = {
    "api_credentials", "order_account", "order_enums", "order_platform_adapter", "order_request",
    "order_result", "order_runtime_event", "secret_text", "trade_platform_service", "trade_platform_router",
}
ORDER_MODIFY = {
    "trade_line_limit_modify", "trade_line_modify_paths", "trade_line_mutation_gateway", "trade_line_resubmit",
}

# exchange-specific files that sit outside the exchanges' own folders: (venue, inner folder, new stem)
ORDER_VENUE = {
    "binance_spot_trigger_resubmit": ("binance", "orders"),
    "binance_spot_trigger_rows": ("binance", "orders"),
    "bybit_position_tp_sl": ("bybit", "orders"),
}

TRADING_VENUE = {"binance_protective_legs": ("binance", "orders")}

UTILS_DIR = {
    "account_key_utils": "core/accounts", "clock_driven_timer": "framework", "completion_event": "framework",
    "insertion_ordered_map": "framework", "general_utils": "core/format", "number_format_utils": "core/format",
    "time_format_utils": "core/format", "time_zone_utils": "core/format", "gzip_codec": "core/net",
    "endpoint_override_policy": "core/net", "compact_json": "core/exchange_kit", "keyed_hmac": "core/exchange_kit",
    "row_readers": "core/exchange_kit", "title_bar_double_click_tracker": "core/shell",
}

MODELS_DIR = {
    "agg_trade_payload": "core/market", "depth_book_model": "core/market", "depth_level": "core/market",
    "depth_level_model": "core/market", "depth_payload": "core/market", "kline_payload": "core/market",
    "symbol_model": "core/market", "symbol_ticker_payload": "core/market", "chart_window_model": "core/market",
    "blueprint_resource_bindings": "core/shell", "chart_tile_bindings": "core/shell",
}

# exchange folders: old file stem -> inner folder
VENUE_INNER = {
    "kline": "market", "user": "account", "user_stream": "account",
    "binance_signing": "signing", "binance_time_sync": "signing", "bitget_time_sync": "signing",
    "okx_json": "signing", "htx_fields": "orders", "bybit_rows": "orders", "rows": "orders",
}

STRATEGY_SERVICE_RULES = [
    (r"^blueprint_backtest_", "strategy/backtest"),
    (r"^blueprint_compiler_", "strategy/compiler"),
    (r"^blueprint_expression_", "strategy/compiler"),
    (r"^blueprint_node_catalog", "strategy/catalog"),
    (r"^blueprint_param_display", "strategy/catalog"),
    (r"^blueprint_(file_codec|file_dialog|zip_codec|package_json)", "strategy/codec"),
    (r"^blueprint_template_", "strategy/templates"),
    (r"^blueprint_runtime_chart_", "strategy/scene"),
    (r"^blueprint_runtime_(live_|gateway_|stream_market_source|futures_symbol_meta)", "strategy/live"),
    (r"^blueprint_runtime_", "strategy/runtime"),
]

TESTS_RULES = [
    (r"^tests/exchange/okx/", "tests/exchanges/okx/"),
    (r"^tests/htx/", "tests/exchanges/htx/"),
    (r"^tests/account/dialogs/", "tests/ui/pages/account/"),
    (r"^tests/account/", "tests/core/accounts/"),
    (r"^tests/shell/app/", "tests/app/"),
    (r"^tests/config/blueprint_workspace_registry_test", "tests/strategy/"),
    (r"^tests/config/", "tests/core/storage/"),
    (r"^tests/trading/", "tests/core/trading/"),
    (r"^tests/blueprint/", "tests/strategy/"),
    (r"^tests/chart_widget/", "tests/ui/chart_widget/"),
    (r"^tests/ui/", "tests/ui/kit/"),
    (r"^tests/window/", "tests/ui/windowing/"),
    (r"^tests/pages/", "tests/ui/pages/"),
    (r"^tests/data/exchange/", "tests/data/exchanges/"),
]

SHELL_TESTS = {
    "service_locator_test": "tests/framework", "clock_driven_timer_test": "tests/framework",
    "number_format_utils_test": "tests/core/format", "time_format_utils_test": "tests/core/format",
    "time_zone_utils_test": "tests/core/format", "general_utils_test": "tests/core/format",
    "translation_test": "tests/core/i18n", "translation_tables_test": "tests/core/i18n",
    "account_key_utils_test": "tests/core/accounts",
}

NETWORK_TESTS_NET = {
    "http_service_test", "proxy_resolver_test", "web_socket_service_test", "fake_exchange_test",
    "network_test_support", "kline_ping_service_test", "clock_driven_timer_test",
}


def map_app(path):
    rel = path[len("app/"):]
    parts = rel.split("/")
    name, ext = stem(path)
    base = os.path.basename(path)
    if len(parts) == 1:
        return path  # the composition root stays
    top = "/".join(parts[:-1])

    if top == "common/framework":
        return f"framework/{base}"
    if top == "common/i18n":
        return f"core/i18n/{base}"
    if top == "common/utils":
        return f"{UTILS_DIR[name]}/{base}"
    if top == "common/models":
        return f"{MODELS_DIR[name]}/{base}"
    if top == "common/values":
        return f"core/net/{base}"
    if top == "common/routers":
        return f"core/shell/{base}"
    if top == "common/trading":
        if name in TRADING_VENUE:
            venue, inner = TRADING_VENUE[name]
            return f"exchanges/{venue}/{inner}/{base}"
        return f"core/trading/{base}"
    if top == "common/home_data_list":
        return f"core/trading/data_list/{base}"
    if top == "common/services":
        if name in SERVICES_DIR:
            return f"{SERVICES_DIR[name]}/{base}"
        for venue in EXCHANGES:
            if name == f"{venue}_service":
                return f"exchanges/{venue}/{base}"
        if name == "bitget_service":
            return f"exchanges/bitget/{base}"
        raise KeyError(path)
    if top == "common/services/market":
        return f"core/market/frames/{base}"
    if top == "common/services/account":
        return f"core/accounts/{base}"
    if top == "common/services/order":
        if name in ORDER_CONTRACT:
            return f"core/orders/contract/{base}"
        if name in ORDER_MODIFY:
            return f"core/orders/modify/{base}"
        if name in ORDER_VENUE:
            venue, inner = ORDER_VENUE[name]
            return f"exchanges/{venue}/{inner}/{base}"
        m = re.match(r"^trade_line_modify_(binance|bitget|bybit|okx|htx)(.*)$", name)
        if m:
            venue, rest = m.group(1), m.group(2)
            return f"exchanges/{venue}/modify/{venue}_trade_line_modify{rest}.{ext}"
        return f"core/orders/service/{base}"
    m = re.match(r"^common/services/(binance|okx|bybit|bitget|htx)(/order)?$", top)
    if m:
        venue, is_order = m.group(1), m.group(2)
        inner = "orders" if is_order else VENUE_INNER.get(name, "orders")
        return f"exchanges/{venue}/{inner}/{prefixed(venue, base)}"
    if top in ("common/widgets", "common/components", "common/style"):
        return f"ui/kit/{base}"
    if top == "common/shortcuts":
        return f"ui/shortcuts/{base}"
    if top == "windowing":
        return f"ui/windowing/{base}"
    if top.startswith("pages/"):
        return f"ui/{top}/{base}"
    if top == "blueprint_app/widgets":
        return f"ui/pages/blueprint/{base}"
    if top == "blueprint_app/services":
        return f"strategy/edit/{base}"
    if top == "blueprint_core/models":
        return f"strategy/model/{base}"
    if top == "blueprint_core/indicators":
        return f"strategy/indicators/{base}"
    if top == "blueprint_core/services/templates":
        return f"strategy/templates/{base}"
    if top == "blueprint_core/services":
        for pattern, folder in STRATEGY_SERVICE_RULES:
            if re.match(pattern, name):
                return f"{folder}/{base}"
        raise KeyError(path)
    # Qt resources keep their resource paths through aliases (cmake/OmbrixSources.cmake)
    if top.startswith("common/resources/"):
        return "resources/" + rel[len("common/resources/"):]
    if top.startswith("blueprint_core/resources/"):
        return "resources/" + rel[len("blueprint_core/resources/"):]
    raise KeyError(path)


def map_tests(path):
    name, ext = stem(path)
    if path.startswith("tests/exchange/") and path.count("/") == 2:
        for venue in EXCHANGES:
            if name.startswith(venue + "_"):
                return f"tests/exchanges/{venue}/{os.path.basename(path)}"
        return f"tests/exchanges/common/{os.path.basename(path)}"
    if path.startswith("tests/shell/") and path.count("/") == 2:
        if name in SHELL_TESTS:
            return f"{SHELL_TESTS[name]}/{os.path.basename(path)}"
        return f"tests/core/shell/{os.path.basename(path)}"
    if path.startswith("tests/network/"):
        if name in NETWORK_TESTS_NET:
            return f"tests/core/net/{os.path.basename(path)}"
        if name == "clock_driven_timer_test":
            return f"tests/framework/{os.path.basename(path)}"
        return f"tests/core/market/{os.path.basename(path)}"
    if path.startswith("tests/order/"):
        m = re.match(r"^(trade_line_modify_|binance_spot_trigger)(binance|bitget|bybit|okx|htx)?", name)
        if name.startswith("binance_spot_trigger"):
            return f"tests/exchanges/binance/{os.path.basename(path)}"
        if m and m.group(2):
            return f"tests/exchanges/{m.group(2)}/{os.path.basename(path)}"
        return f"tests/core/orders/{os.path.basename(path)}"
    m = re.match(r"^tests/data/network/market/([a-z]+)/(.*)$", path)
    if m:
        return f"tests/data/exchanges/{m.group(1)}/market/{m.group(2)}"
    for pattern, target in TESTS_RULES:
        if re.match(pattern, path):
            return re.sub(pattern, target, path)
    return path


def new_path(path):
    if path.startswith("app/"):
        return map_app(path)
    if path.startswith("tests/"):
        return map_tests(path)
    return path


def tracked():
    out = subprocess.run(["git", "ls-files"], capture_output=True, text=True, check=True).stdout
    return [p for p in out.splitlines() if os.path.exists(p)]


def moves():
    result = {}
    for path in tracked():
        target = new_path(path)
        if target != path:
            result[path] = target
    return result


INCLUDE = re.compile(r'^(\s*#\s*include\s*")([^"]+)(")', re.M)


def resolve(include, source, existing):
    """The tracked file an #include names, as the compiler would find it."""
    candidates = [os.path.normpath(os.path.join(os.path.dirname(source), include)), include,
                  "app/" + include, "tests/" + include]
    for c in candidates:
        if c in existing:
            return c
    return None


def apply():
    table = moves()
    existing = set(tracked())
    # first rewrite includes against the old paths, then move
    final = {p: table.get(p, p) for p in existing}
    for path in existing:
        if not path.endswith((".h", ".cpp", ".mm")):
            continue
        with open(path, encoding="utf-8") as f:
            text = f.read()

        def repl(m):
            target = resolve(m.group(2), path, existing)
            if target is None:
                return m.group(0)
            return m.group(1) + final[target] + m.group(3)

        updated = INCLUDE.sub(repl, text)
        if updated != text:
            with open(path, "w", encoding="utf-8") as f:
                f.write(updated)
    for old, new in sorted(table.items()):
        os.makedirs(os.path.dirname(new), exist_ok=True)
        subprocess.run(["git", "mv", old, new], check=True)
    write_table(table)


def write_table(table):
    rows = sorted(table.items())
    path = "tools/house/moves.tsv"
    known = {}
    if os.path.exists(path):
        with open(path) as f:
            for line in f:
                if line.strip() and not line.startswith("#"):
                    o, n = line.rstrip("\n").split("\t")
                    known[o] = n
    known.update(dict(rows))
    with open(path, "w") as f:
        f.write("# old path\tnew path (written by tools/house/layout.py)\n")
        for o, n in sorted(known.items()):
            f.write(f"{o}\t{n}\n")


if __name__ == "__main__":
    if len(sys.argv) != 2 or sys.argv[1] not in ("table", "apply"):
        print(__doc__)
        sys.exit(2)
    if sys.argv[1] == "table":
        write_table(moves())
    else:
        apply()

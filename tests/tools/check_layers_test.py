#!/usr/bin/env python3
"""The layer check (tools/check_layers.py) run on a small tree of its own: the clean tree passes,
and each way around a rule fails."""
import os
import subprocess
import sys
import tempfile
import unittest

CHECK = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "tools", "check_layers.py")

# Every floor, with includes each rule allows: same-floor core parts both ways, a listed
# exception, a listed exchange name, and exchange names where they belong.
CLEAN = {
    "framework/clock.h": "#pragma once\n",
    "chart/src/core/chart_model.h": '#include "framework/clock.h"\n',
    "chart/src/renderer/chart_painter.cpp": '#include "chart/src/core/chart_model.h"\n',
    "core/i18n/translation.h": "#pragma once\n",
    "core/net/http_service.h": '#include "core/i18n/translation.h"\n#include "framework/clock.h"\n',
    "core/market/stream_service.h": '#include "core/net/http_service.h"\n#include "chart/src/core/chart_model.h"\n',
    "core/accounts/auth_service.h": '#include "core/trading/trade_line.h"\n',
    "core/trading/trade_line.h": '#include "core/accounts/auth_service.h"\n',
    "core/storage/config_service.cpp": '#include "core/market/stream_service.h"\n',
    "exchanges/okx/okx_service.h":
        '// OKX\n#include "core/market/stream_service.h"\n#include "exchanges/okx/okx_rows.h"\n',
    "exchanges/okx/okx_rows.h": "#pragma once\n",
    "strategy/live/gateway.h": '#include "core/market/stream_service.h"\n',
    "ui/pages/order/order_window.cpp": '#include "strategy/live/gateway.h"\n#include "ui/kit/button.h"\n',
    "ui/kit/button.h": "#pragma once\n",
    "ui/kit/account_panel.h": "// Switching to account Binance\n",
    "app/register_exchanges.cpp": '#include "exchanges/okx/okx_service.h"\n// Binance, OKX, Bybit, Bitget, HTX\n',
    "tools/layer_exceptions.txt": "# known\ncore/storage/config_service.cpp -> core/market/stream_service.h\n",
    "tools/core_exchange_names.txt": "",
    "tools/ui_strategy_exchange_names.txt": "ui/kit/account_panel.h  # an example of the progress text\n",
}

# (what the case does, files written over the clean tree, a text the failure names)
BYPASSES = [
    ("an exchange included with angle brackets",
     {"core/market/candles.cpp": "#include <exchanges/okx/okx_service.h>\n"},
     "core/market/candles.cpp -> exchanges/okx/okx_service.h"),
    ("an exchange included by a relative path",
     {"core/market/candles.cpp": '#include "../../exchanges/okx/okx_service.h"\n'},
     "core/market/candles.cpp -> exchanges/okx/okx_service.h"),
    ("a relative path from within the folder", {"exchanges/okx/okx_rows.h": '#include "./../../ui/kit/button.h"\n'},
     "exchanges/okx/okx_rows.h -> ui/kit/button.h"),
    ("an include through a macro", {"core/net/http_service.cpp": "#define VENUE <x.h>\n#include VENUE\n"},
     "core/net/http_service.cpp -> VENUE"),
    ("one exchange including another", {"exchanges/bybit/bybit_service.h": "#include <exchanges/okx/okx_rows.h>\n"},
     "exchanges/bybit/bybit_service.h -> exchanges/okx/okx_rows.h"),
    ("strategy including an exchange", {"strategy/live/gateway.cpp": '#include "exchanges/okx/okx_rows.h"\n'},
     "strategy/live/gateway.cpp -> exchanges/okx/okx_rows.h"),
    ("an exchange's name in ui/", {"ui/pages/order/order_window.h": "// Bybit sends its legs apart.\n"},
     "ui/pages/order/order_window.h names an exchange"),
    ("an exchange's name in strategy/", {"strategy/live/gateway.cpp": 'const char *venue = "htx";\n'},
     "strategy/live/gateway.cpp names an exchange"),
    ("an exchange's name in core/", {"core/net/http_service.cpp": "// huobi\n"},
     "core/net/http_service.cpp names an exchange"),
    ("a core part including one of a higher floor",
     {"core/net/http_service.cpp": '#include "core/market/stream_service.h"\n'},
     "core/net/http_service.cpp -> core/market/stream_service.h"),
    ("a core part including the floor above it", {"core/i18n/translation.cpp": '#include "core/net/http_service.h"\n'},
     "core/i18n/translation.cpp -> core/net/http_service.h"),
    ("a core part outside the order", {"core/radar/radar.h": '#include "core/net/http_service.h"\n'},
     "core/radar/radar.h -> core/net/http_service.h"),
    ("the core including the strategy", {"core/trading/trade_line.cpp": "#include <strategy/live/gateway.h>\n"},
     "core/trading/trade_line.cpp -> strategy/live/gateway.h"),
    ("a chart file including the core", {"chart/src/core/chart_model.cpp": '#include "core/net/http_service.h"\n'},
     "chart/src/core/chart_model.cpp -> core/net/http_service.h"),
    ("a chart part including one of a higher floor",
     {"chart/src/core/chart_model.cpp": '#include "chart/src/renderer/chart_painter.cpp"\n'},
     "chart/src/core/chart_model.cpp -> chart/src/renderer/chart_painter.cpp"),
    ("the kit including a page", {"ui/kit/button.cpp": '#include "ui/pages/order/order_window.cpp"\n'},
     "ui/kit/button.cpp -> ui/pages/order/order_window.cpp"),
    ("a stale exception",
     {"tools/layer_exceptions.txt": "core/storage/config_service.cpp -> core/market/stream_service.h\n"
                                    "core/net/http_service.h -> core/market/stream_service.h\n"},
     "'core/net/http_service.h -> core/market/stream_service.h' no longer occurs"),
    ("a stale exchange name", {"tools/ui_strategy_exchange_names.txt": "ui/kit/account_panel.h  # example\n"
                                                                        "ui/kit/button.h  # named once\n"},
     "'ui/kit/button.h' no longer occurs"),
    ("an exchange name listed without a reason", {"tools/ui_strategy_exchange_names.txt": "ui/kit/account_panel.h\n"},
     "'ui/kit/account_panel.h' in tools/ui_strategy_exchange_names.txt gives no reason"),
]


def write_tree(root, files):
    for path, text in files.items():
        os.makedirs(os.path.join(root, os.path.dirname(path)), exist_ok=True)
        with open(os.path.join(root, path), "w", encoding="utf-8") as f:
            f.write(text)


def run_check(files):
    with tempfile.TemporaryDirectory() as root:
        write_tree(root, files)
        done = subprocess.run([sys.executable, CHECK, root], capture_output=True, text=True)
        return done.returncode, done.stdout


class CheckLayersTest(unittest.TestCase):
    def test_clean_tree_passes(self):
        code, out = run_check(CLEAN)
        self.assertEqual(code, 0, out)
        self.assertIn("1 known", out)

    def test_each_bypass_fails(self):
        for what, change, named in BYPASSES:
            with self.subTest(what):
                code, out = run_check({**CLEAN, **change})
                self.assertEqual(code, 1, out)
                self.assertIn(named, out)

    def test_write_seeds_the_exceptions(self):
        with tempfile.TemporaryDirectory() as root:
            write_tree(root, {**CLEAN, "tools/layer_exceptions.txt": "",
                              "core/net/http_service.cpp": "#include <core/market/stream_service.h>\n"})
            subprocess.run([sys.executable, CHECK, root, "--write"], check=True, capture_output=True)
            with open(os.path.join(root, "tools/layer_exceptions.txt"), encoding="utf-8") as f:
                lines = [line.strip() for line in f if not line.startswith("#")]
            self.assertEqual(lines, ["core/net/http_service.cpp -> core/market/stream_service.h",
                                     "core/storage/config_service.cpp -> core/market/stream_service.h"])
            done = subprocess.run([sys.executable, CHECK, root], capture_output=True, text=True)
            self.assertEqual(done.returncode, 0, done.stdout)


if __name__ == "__main__":
    unittest.main()

#!/usr/bin/env bash
# Ombrix: set up, build, run and test the terminal.
#   ./ombrix.sh run    install what is missing, build, start the terminal
#   ./ombrix.sh test   install what is missing, build, run every test
#   ./ombrix.sh test --sanitize [ctest args]
#                      the same under AddressSanitizer and UBSan, in build-sanitize
#   ./ombrix.sh fuzz <target> [libFuzzer args]
#                      build the libFuzzer targets (fuzz/) in build-fuzz and run one on its corpus
set -euo pipefail

ROOT="$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)"
BUILD_DIR="${OMBRIX_BUILD_DIR:-$ROOT/build}"

PACKAGES=(
  build-essential clang-16 cmake ninja-build ccache pkg-config
  qt6-base-dev qt6-base-dev-tools qt6-websockets-dev qt6-svg-dev libgl-dev
  qcoro-qt6-dev libtomlplusplus-dev libsqlite3-dev libssl-dev zlib1g-dev libfontconfig-dev
  libquazip1-qt6-dev qtkeychain-qt6-dev qt6-multimedia-dev
  libgtest-dev libgmock-dev libbenchmark-dev libsimdjson-dev
  python3 xvfb xauth fonts-noto-cjk fonts-material-design-icons-iconfont unzip clang-format-16
)
# The sanitizer and libFuzzer runtimes: only for test --sanitize and fuzz.
SANITIZER_PACKAGES=(libclang-rt-16-dev)

install_packages() {
  local missing=()
  for pkg in "${PACKAGES[@]}" "$@"; do
    dpkg-query -W -f='${Status}' "$pkg" 2>/dev/null | grep -q "install ok installed" || missing+=("$pkg")
  done
  if [ ${#missing[@]} -gt 0 ]; then
    echo "Installing: ${missing[*]}"
    local sudo=""
    [ "$(id -u)" -ne 0 ] && sudo="sudo"
    # Another apt or dpkg (an unattended upgrade, another checkout) may hold the lock: wait for it.
    local wait_lock=(-o DPkg::Lock::Timeout=600)
    update_package_lists "$sudo"
    DEBIAN_FRONTEND=noninteractive $sudo apt-get "${wait_lock[@]}" install -y -qq --no-install-recommends "${missing[@]}"
  fi
}

# apt-get update ignores DPkg::Lock::Timeout for the package lists' lock: while another apt holds it,
# try again every 5 s, for up to 10 minutes. Any other failure ends the run at once.
update_package_lists() {
  local sudo="$1" waited=0 output
  until output="$(LC_ALL=C $sudo apt-get update -qq 2>&1)"; do
    if ! grep -q "Could not get lock" <<<"$output" || [ "$waited" -ge 600 ]; then
      echo "$output" >&2
      return 1
    fi
    [ "$waited" -eq 0 ] && echo "Waiting for another apt to release the package lists..."
    sleep 5
    waited=$((waited + 5))
  done
  [ -z "$output" ] || echo "$output"
}

# clang: GCC 12 miscompiles some coroutine code (temporaries destroyed twice).
CXX_COMPILER="${OMBRIX_CXX:-clang++-16}"

# Line tables only: backtraces and sanitizer reports keep their files and lines,
# while the build folder stays a third of its size with full debug info.
DEBUG_INFO_FLAGS="${OMBRIX_DEBUG_INFO_FLAGS:--O2 -gline-tables-only -DNDEBUG}"

use_ccache() {
  export CCACHE_BASEDIR="$ROOT"
  export CCACHE_DIR="${CCACHE_DIR:-$HOME/.cache/ombrix-ccache}"
  export CCACHE_MAXSIZE="${CCACHE_MAXSIZE:-5G}"
  export CCACHE_SLOPPINESS="pch_defines,time_macros,include_file_mtime,include_file_ctime"
  export CCACHE_NOHASHDIR=1 # objects are shared between checkouts in other folders
}

build() {
  if [ -f "$BUILD_DIR/CMakeCache.txt" ] && ! grep -q "CMAKE_CXX_COMPILER:[A-Z]*=.*${CXX_COMPILER}\$" "$BUILD_DIR/CMakeCache.txt"; then
    rm -rf "$BUILD_DIR" # configured with another compiler
  fi
  use_ccache
  cmake -S "$ROOT" -B "$BUILD_DIR" -G Ninja \
    -DCMAKE_BUILD_TYPE=RelWithDebInfo \
    -DCMAKE_CXX_FLAGS_RELWITHDEBINFO="$DEBUG_INFO_FLAGS" \
    -DCMAKE_CXX_COMPILER="$CXX_COMPILER" \
    -DCMAKE_CXX_COMPILER_LAUNCHER=ccache \
    -DOMBRIX_PCH="${OMBRIX_PCH:-ON}" \
    "$@" >/dev/null
  # BUILD_TARGETS: only these (space-separated); every target otherwise.
  # shellcheck disable=SC2086
  cmake --build "$BUILD_DIR" --parallel "${OMBRIX_JOBS:-$(nproc)}" ${BUILD_TARGETS:+--target $BUILD_TARGETS}
}

run() {
  build --log-level=WARNING
  if [ -z "${DISPLAY:-}" ] && [ -z "${WAYLAND_DISPLAY:-}" ]; then
    echo "No display found: starting Ombrix under Xvfb (a virtual display)."
    exec xvfb-run -a -s "-screen 0 1600x1000x24" "$BUILD_DIR/ombrix" "$@"
  fi
  exec "$BUILD_DIR/ombrix" "$@"
}

run_tests() {
  local configure=(--log-level=WARNING)
  local timeout=300
  if [ "${1:-}" = "--sanitize" ]; then
    shift
    # Sanitized code runs a few times slower: the longest journeys take about 130 s alone.
    timeout=900
    BUILD_DIR="${OMBRIX_BUILD_DIR:-$ROOT/build-sanitize}"
    configure+=(-DOMBRIX_SANITIZE=ON -DOMBRIX_BUILD_BENCH=OFF)
    # Leaks are checked; those Qt, fontconfig and glib leave at exit are listed in tools/lsan.supp.
    export ASAN_OPTIONS="${ASAN_OPTIONS:-detect_leaks=1}"
    export LSAN_OPTIONS="${LSAN_OPTIONS:-suppressions=$ROOT/tools/lsan.supp:print_suppressions=0}"
    export UBSAN_OPTIONS="${UBSAN_OPTIONS:-print_stacktrace=1:halt_on_error=1}"
    # Reports name files and lines only with a symbolizer; take whichever LLVM one is installed,
    # else binutils' addr2line (build-essential brings it): slower, but as readable.
    if [ -z "${ASAN_SYMBOLIZER_PATH:-}" ]; then
      for symbolizer in /usr/bin/llvm-symbolizer-16 /usr/bin/llvm-symbolizer /usr/bin/llvm-symbolizer-* /usr/bin/addr2line; do
        if [ -x "$symbolizer" ]; then export ASAN_SYMBOLIZER_PATH="$symbolizer"; break; fi
      done
    fi
  fi
  # Includes that reach a layer they may not (docs/ARCHITECTURE.md) fail the run.
  python3 "$ROOT/tools/check_layers.py"
  # So does a C++ file the formatter would change (.clang-format).
  "$ROOT/tools/check_format.sh" --all >/dev/null || "$ROOT/tools/check_format.sh" --all | tail -200
  build "${configure[@]}"
  # The libFuzzer targets are built (not run) so they keep building; their
  # corpora are replayed as the tests labelled fuzz. They need clang's
  # libFuzzer runtime (libclang-rt-16-dev, installed by fuzz and --sanitize).
  if [ -n "$(compgen -G '/usr/lib/llvm-16/lib/clang/*/lib/linux/libclang_rt.fuzzer-x86_64.a')" ]; then
    build_fuzzers all
  else
    echo "Fuzz targets not built: clang's libFuzzer runtime (libclang-rt-16-dev) is not installed."
  fi
  export QT_QPA_PLATFORM=offscreen
  ctest --test-dir "$BUILD_DIR" --output-on-failure --parallel "$(nproc)" --timeout "$timeout" "$@"
}

FUZZ_DIR="${OMBRIX_FUZZ_BUILD_DIR:-$ROOT/build-fuzz}"

# Builds the libFuzzer project's target (all: every one) in build-fuzz. It
# links the product's libraries from $BUILD_DIR, which must be built.
build_fuzzers() {
  use_ccache
  cmake -S "$ROOT/fuzz" -B "$FUZZ_DIR" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
    -DCMAKE_CXX_FLAGS_RELWITHDEBINFO="$DEBUG_INFO_FLAGS" \
    -DCMAKE_CXX_COMPILER="$CXX_COMPILER" -DCMAKE_CXX_COMPILER_LAUNCHER=ccache \
    -DOMBRIX_PRODUCT_BUILD_DIR="$BUILD_DIR" --log-level=WARNING >/dev/null
  cmake --build "$FUZZ_DIR" --parallel "${OMBRIX_JOBS:-$(nproc)}" --target "$1"
}

run_fuzzer() {
  local target="${1:?usage: $0 fuzz <target> [libFuzzer args], targets: fuzz/*.cpp}"
  shift
  local fuzz_dir="$FUZZ_DIR"
  BUILD_TARGETS="ombrix_strategy ombrix_exchange_binance ombrix_exchange_okx ombrix_exchange_bybit \
ombrix_exchange_bitget ombrix_exchange_htx ombrix_core lumtra_chart_core" build --log-level=WARNING
  build_fuzzers "fuzz_$target"
  # New inputs go to a scratch folder; the checked-in corpus is only read.
  local scratch="$fuzz_dir/corpus/$target"
  mkdir -p "$scratch"
  exec "$fuzz_dir/fuzz_$target" "$scratch" "$ROOT/fuzz/corpus/$target" "$@"
}

case "${1:-}" in
  run) shift; install_packages; run "$@" ;;
  test)
    shift
    if [ "${1:-}" = "--sanitize" ]; then install_packages "${SANITIZER_PACKAGES[@]}"; else install_packages; fi
    run_tests "$@" ;;
  build) shift; install_packages; build "$@" ;;
  fuzz) shift; install_packages "${SANITIZER_PACKAGES[@]}"; run_fuzzer "$@" ;;
  *) echo "usage: $0 run|test|build|fuzz [args]" >&2; exit 2 ;;
esac

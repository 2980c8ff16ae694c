#!/usr/bin/env bash
# Quarlen's one entry script. On a fresh Debian 12 machine it installs what is missing, configures and
# builds (incrementally, Release), then:
#   ./quarlen.sh run     starts the program
#   ./quarlen.sh test    runs every test
#   ./quarlen.sh bench   runs the benchmarks (bench_cold: whole processes and first clicks in new windows)
#   ./quarlen.sh build   only builds
#   ./quarlen.sh deps    only installs what is missing (as root where there is no sudo)
#   ./quarlen.sh regen-expected   stores the outputs of the seeded runs as the tests' new expectations
# Options after "test" go to ctest (for example -R Blur, or -L window for the window tests), after
# "bench" to the benchmarks.
#
# Environment:
#   QUARLEN_BUILD_DIR   the build folder (default build/, or build-<sanitizers>/ for a sanitizer build)
#   QUARLEN_SANITIZE    address,undefined or thread: a sanitizer build (no benchmarks), in which every
#                       report fails the program that makes it
set -euo pipefail

ROOT="$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)"
SANITIZE="${QUARLEN_SANITIZE:-}"
if [ -n "$SANITIZE" ]; then
    BUILD="${QUARLEN_BUILD_DIR:-$ROOT/build-${SANITIZE//,/-}}"
else
    BUILD="${QUARLEN_BUILD_DIR:-$ROOT/build}"
fi
PACKAGES=(build-essential cmake pkg-config qt6-base-dev qt6-image-formats-plugins libtiff-dev libpng-dev libjpeg62-turbo-dev libdeflate-dev zlib1g-dev libgdal-dev
          libgtest-dev libgmock-dev libbenchmark-dev libgl-dev clang-format fonts-dejavu-core fonts-noto-color-emoji)

install_missing() {
    local missing=()
    for p in "${PACKAGES[@]}"; do
        dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
    done
    [ ${#missing[@]} -eq 0 ] && return 0
    local sudo=""
    if [ "$(id -u)" -ne 0 ]; then
        if ! command -v sudo >/dev/null 2>&1; then
            echo "Missing packages: ${missing[*]}; there is no sudo to install them: run this script once as root" \
                 "(su -c '$0 deps'), then again as yourself" >&2
            exit 1
        fi
        sudo="sudo"
    fi
    echo "Installing: ${missing[*]}"
    export DEBIAN_FRONTEND=noninteractive
    $sudo apt-get install -y --no-install-recommends "${missing[@]}" ||
        { $sudo apt-get update && $sudo apt-get install -y --no-install-recommends "${missing[@]}"; }
}

# The sanitizers a configured build folder was made with (empty for none).
configured_sanitizers() {
    sed -n 's/^QUARLEN_SANITIZE:STRING=//p' "$BUILD/CMakeCache.txt"
}

build() {
    install_missing
    if [ ! -f "$BUILD/CMakeCache.txt" ]; then
        local options=(-DCMAKE_BUILD_TYPE=Release)
        [ -n "$SANITIZE" ] && options+=(-DQUARLEN_SANITIZE="$SANITIZE" -DQUARLEN_BUILD_BENCHMARKS=OFF)
        cmake -S "$ROOT" -B "$BUILD" "${options[@]}"
    elif [ "$(configured_sanitizers)" != "$SANITIZE" ]; then
        echo "$BUILD was configured with QUARLEN_SANITIZE='$(configured_sanitizers)', not '$SANITIZE';" \
             "set QUARLEN_BUILD_DIR to another folder" >&2
        exit 2
    fi
    cmake --build "$BUILD" --parallel "$(nproc)"
}

cmd="${1:-run}"
case "$cmd" in
    deps)
        install_missing
        ;;
    build)
        build
        ;;
    run)
        build
        # The program sits in the build folder beside the copied assets/ folder, where it looks for
        # the banner (under the working directory) and the theme (beside itself).
        cd "$BUILD"
        exec ./quarlen
        ;;
    test)
        build
        cd "$BUILD"
        QT_QPA_PLATFORM=offscreen ctest --output-on-failure --timeout 600 -j "$(nproc)" "${@:2}"
        ;;
    bench)
        build
        # Only the programs: CMake also makes bench_*_autogen folders there.
        for b in "$BUILD"/bench/bench_*; do
            if [ -f "$b" ] && [ -x "$b" ]; then "$b" "${@:2}"; fi
        done
        ;;
    regen-expected)
        build
        # After an intended change of a computation: the seeded runs write their outputs' checksums
        # and thumbnails into tests/data/expected/ instead of comparing them (see tests/data/README.md).
        QT_QPA_PLATFORM=offscreen QUARLEN_REGEN_EXPECTED=1 "$BUILD/tests/seeded_outputs_test" "${@:2}"
        ;;
    *)
        echo "usage: $0 [run|test|bench|build|deps|regen-expected]" >&2
        exit 2
        ;;
esac

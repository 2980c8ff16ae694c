#!/usr/bin/env bash
# Installs the build into a scratch prefix with `cmake --install` and checks that every file lands
# where the desktop and the programs look for it; the scratch prefix is removed afterwards.
#   check_install.sh BUILD_DIR DATA_FROM_BIN    (DATA_FROM_BIN: the data folder seen from bin/)
set -euo pipefail
build="$1"
data_from_bin="$2"
prefix="$(mktemp -d "${TMPDIR:-/tmp}/quarlen-install-XXXXXX")"
trap 'rm -rf "$prefix"' EXIT

cmake --install "$build" --prefix "$prefix" >/dev/null

failures=0
fail() {
    echo "FAIL: $*"
    failures=$((failures + 1))
}
expect_file() { [ -f "$prefix/$1" ] || fail "missing $1"; }

expect_file bin/quarlen
expect_file bin/quarlen-cli
expect_file bin/libquarlen_gdal.so
[ -x "$prefix/bin/quarlen" ] && [ -x "$prefix/bin/quarlen-cli" ] || fail "the programs are not executable"
expect_file share/applications/quarlen.desktop
expect_file share/quarlen/assets/Gui/banner.png
expect_file share/quarlen/assets/theme.json

# The programs look for their data folder relative to their own folder.
[ -f "$prefix/bin/$data_from_bin/assets/Gui/banner.png" ] || fail "no banner at bin/$data_from_bin/assets"

# Each icon is a PNG of its folder's size (read with our own reader).
for size in 16 24 32 48 64 128 256; do
    icon="share/icons/hicolor/${size}x${size}/apps/quarlen.png"
    expect_file "$icon"
    [ -f "$prefix/$icon" ] || continue
    info="$("$prefix/bin/quarlen-cli" info "$prefix/$icon" 2>&1)" || fail "$icon: $info"
    grep -q "size: ($size, $size)" <<<"$info" || fail "$icon is not $size x $size: $info"
done

# The menu entry starts the installed program by name with the file to open, and names our icon.
entry="$prefix/share/applications/quarlen.desktop"
if [ -f "$entry" ]; then
    grep -qx 'Exec=quarlen %f' "$entry" || fail "the entry's Exec line is not 'quarlen %f'"
    grep -qx 'Icon=quarlen' "$entry" || fail "the entry does not name the quarlen icon"
    if command -v desktop-file-validate >/dev/null; then
        desktop-file-validate "$entry" || fail "desktop-file-validate refuses the entry"
    fi
fi

# Both installed programs run.
"$prefix/bin/quarlen-cli" --help >/dev/null || fail "the installed quarlen-cli does not run"
help="$("$prefix/bin/quarlen" --help)" || fail "the installed quarlen does not run"
grep -q "usage: quarlen" <<<"$help" || fail "quarlen --help prints no usage"

if [ "$failures" -ne 0 ]; then
    echo "$failures install check(s) failed"
    exit 1
fi
echo "install: every file where it belongs"

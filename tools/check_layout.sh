#!/usr/bin/env bash
# Checks that the source tree reads top-down: a folder includes headers only from itself and from the
# folders below it, and a header under a folder's internal/ stays private to that folder (tests and
# benchmarks may look inside). With --graph, prints the folder include graph in Graphviz's DOT form.
#
#   level 0  core/                  rasters, numerics, heightmap files
#   level 1  render/                shaded relief and the 3D view's renderer (pictures, no widgets)
#            engine_export/         maps for game engines: sizes, tiles, formats, normal maps, masks
#            erosion/               hydraulic, thermal and river erosion and their masks (no widgets)
#   level 2  ui/                    widget parts shared by the three windows, the 3D view window
#   level 3  draw_mode/             draw computations and the draw window
#            external_terrain_fix/  fix computations and the fix window
#   level 4  terrain_gui/           generation, the generator window, adverts, theme, main()
#   level 5  cli/                   quarlen-cli (beside the windows, on the computations only)
#   level 6  tests/, bench/
set -euo pipefail
cd "$(dirname "${BASH_SOURCE[0]}")/.."

level_of() {
    case "$1" in
        core) echo 0 ;;
        render | engine_export | erosion) echo 1 ;;
        ui) echo 2 ;;
        draw_mode | external_terrain_fix) echo 3 ;;
        terrain_gui) echo 4 ;;
        cli) echo 5 ;;
        tests | bench) echo 6 ;;
        *) echo "" ;;
    esac
}

# Lines "including_folder included_path file:line" for every quoted include of a folder-named header.
edges() {
    git ls-files '*.h' '*.cpp' | while read -r file; do
        { grep -n '^#include "[a-z_]*/' "$file" || true; } | sed -E "s|^([0-9]+):#include \"([^\"]+)\".*|${file%%/*} \2 $file:\1|"
    done
}

if [ "${1:-}" = "--graph" ]; then
    echo "digraph includes {"
    edges | awk '{ split($2, p, "/"); if ($1 != p[1]) print "  \"" $1 "\" -> \"" p[1] "\";" }' | sort -u
    echo "}"
    exit 0
fi

failures=0
while read -r from path where; do
    to="${path%%/*}"
    from_level=$(level_of "$from")
    to_level=$(level_of "$to")
    if [ -z "$from_level" ] || [ -z "$to_level" ]; then
        echo "$where: $from/ includes $path: a folder outside the layout"
        failures=$((failures + 1))
    elif [ "$from" != "$to" ] && [ "$to_level" -ge "$from_level" ]; then
        echo "$where: $from/ includes $path, from a folder at its level or above it"
        failures=$((failures + 1))
    elif [[ "$path" == */internal/* ]] && [ "$from" != "$to" ] && [ "$from_level" -lt "$(level_of tests)" ]; then
        echo "$where: $from/ includes $path, a header private to $to/"
        failures=$((failures + 1))
    fi
done < <(edges)

if [ "$failures" -ne 0 ]; then
    echo "$failures include(s) break the layout"
    exit 1
fi
echo "layout: every include points down the tree"

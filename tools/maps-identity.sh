#!/usr/bin/env bash
# Whether two builds draw the same maps: 16 synthetic recordings of varied
# generators (complex widths, noise, wander, torso, varied leads, ectopic
# beats, recovery), their maps drawn by each build through `atmap batch
# --no-charts --maps` (half with --maps-per-beat, some with --recovery) and
# `atmap map` in PNG, SVG and PDF. PNGs are compared as decoded pixels
# (ImageMagick), PDFs as pixels rasterised by Ghostscript, SVGs byte for
# byte but for the numbers of Cairo's element ids (process-wide counters: with
# recordings drawn on several threads they differ between two runs of one
# build). Prints how many files were compared and every one that differs.
# Usage: tools/maps-identity.sh OLD_BUILD NEW_BUILD
set -euo pipefail
old=$(realpath "$1")
new=$(realpath "$2")
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
mkdir -p "$work/in"
for s in $(seq 1 16); do
    args=(--seed "$s" --noise $((2 + s % 7 * 2)) --wander $((s * 9 % 100)))
    ((s % 2 == 0)) && args+=(--width $((s % 5 * 2 + 2)))
    ((s % 3 == 0)) && args+=(--torso)
    ((s % 4 == 1)) && args+=(--varied-leads)
    ((s % 5 == 2)) && args+=(--fractional --ectopic 4)
    ((s % 4 == 3)) && args+=(--recovery)
    "$old/synth" "${args[@]}" --out "$work/in/r$s.dat"
done
mkdir -p "$work/in/a" "$work/in/b"
for s in $(seq 1 16); do mv "$work/in/r$s.dat" "$work/in/$([ $((s % 2)) = 0 ] && echo a || echo b)/"; done

draw() {  # build, output folder
    local b=$1 o=$2
    mkdir -p "$o"
    "$b/atmap" batch "$work/in/a" --no-charts --jobs 2 --out "$o/a" --table "$o/a.csv" --maps "$o/maps-a" \
        --maps-per-beat >/dev/null 2>&1 || true
    "$b/atmap" batch "$work/in/b" --no-charts --jobs 2 --out "$o/b" --table "$o/b.csv" --recovery \
        --layout "$work/layout.csv" --maps "$o/maps-b" >/dev/null 2>&1 || true
    for f in png svg pdf; do
        "$b/atmap" map "$o/a.csv" --out "$o/map-a-$f" --format "$f" >/dev/null
        "$b/atmap" map "$o/b.csv" --out "$o/map-b-$f" --format "$f" --measure ari --layout "$work/layout.csv" \
            --interpolation cubic --isochrone 10 >/dev/null
    done
}
# Two panels, an irregular grid.
{
    echo "lead,x,y,panel"
    for j in $(seq 1 64); do
        if ((j <= 32)); then k=$((j - 1)) p=front; else k=$((j - 33)) p=back; fi
        echo "$j,$((k % 6 * 17 + k % 3)),$((k / 6 * 19 + k % 4)),$p"
    done
} >"$work/layout.csv"
draw "$old" "$work/old"
draw "$new" "$work/new"

ids() { sed -E 's/(surface|image|pattern|clip|mask|glyph|source)[0-9]+/\1#/g' "$1"; }
compared=0 differ=0
while IFS= read -r rel; do
    a="$work/old/$rel" b="$work/new/$rel"
    compared=$((compared + 1))
    if [ ! -f "$b" ]; then echo "missing: $rel"; differ=$((differ + 1)); continue; fi
    case "$rel" in
    *.png) same=$([ "$(convert "$a" rgba:- | md5sum)" = "$(convert "$b" rgba:- | md5sum)" ] && echo 1 || echo 0) ;;
    *.pdf)
        gs -q -sDEVICE=png16m -r144 -o "$work/a.png" "$a" && gs -q -sDEVICE=png16m -r144 -o "$work/b.png" "$b"
        same=$([ "$(convert "$work/a.png" rgb:- | md5sum)" = "$(convert "$work/b.png" rgb:- | md5sum)" ] && echo 1 || echo 0) ;;
    *) same=$(cmp -s <(ids "$a") <(ids "$b") && echo 1 || echo 0) ;;
    esac
    if [ "$same" = 0 ]; then echo "differs: $rel"; differ=$((differ + 1)); fi
done < <(cd "$work/old" && find . -path './a' -prune -o -path './b' -prune -o -type f \( -name '*.png' -o -name '*.svg' -o -name '*.pdf' \) -print | sort)
echo "$compared files compared, $differ differ"
[ "$differ" = 0 ]

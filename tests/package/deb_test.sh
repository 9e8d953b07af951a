#!/usr/bin/env bash
# Builds the .deb of a build folder with cpack, unpacks it into a scratch
# root with dpkg -x, checks its dependencies, and runs a console session
# with the installed atmap-synth and atmap.
# Usage: tests/package/deb_test.sh BUILD_DIR
set -euo pipefail
build=$(cd "$1" && pwd)
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

(cd "$build" && cpack -G DEB -B "$work/pkg" >"$work/cpack.log" 2>&1) || { cat "$work/cpack.log"; exit 1; }
deb=$(ls "$work"/pkg/*.deb)
echo "package: $(basename "$deb")"
depends=$(dpkg-deb -f "$deb" Depends)
echo "depends: $depends"
for lib in libc6 libstdc++6 libfreetype6 libfontconfig1 libpng16-16 libbiosig3 libedf1 libsoxr0 libmatio11 \
    fonts-ipafont-gothic; do
    [[ $depends == *"$lib"* ]] || { echo "missing dependency $lib"; exit 1; }
done

root="$work/root"
dpkg -x "$deb" "$root"
for f in usr/bin/atmap usr/bin/atmap-synth usr/share/man/man1/atmap.1 usr/share/doc/atmap/README.md; do
    [ -e "$root/$f" ] || { echo "not installed: $f"; exit 1; }
done
# The desktop is its own program beside atmap, which itself loads no Qt.
if [ -e "$build/atmap-desktop" ]; then
    [ -x "$root/usr/bin/atmap-desktop" ] || { echo "not installed: usr/bin/atmap-desktop"; exit 1; }
    ! readelf -d "$root/usr/bin/atmap" | grep -q 'libQt' || { echo "atmap links Qt"; exit 1; }
fi

# The formats and the map drawing are modules loaded on first use: atmap
# itself needs none of their libraries.
if [ -e "$build/atmap-formats.so" ]; then
    for m in atmap-formats.so atmap-maps.so; do
        [ -n "$(find "$root/usr/lib" -path "*/atmap/$m")" ] || { echo "not installed: $m"; exit 1; }
    done
    ! readelf -d "$root/usr/bin/atmap" | grep -Eq 'libbiosig|libmatio|libcairo|libsoxr|libedf' ||
        { echo "atmap links a module's library"; exit 1; }
fi

mkdir -p "$work/d/data/map"
"$root/usr/bin/atmap-synth" --out "$work/d/data/map/demo.dat"
printf '1\ndemo\ns\n@click 150 150\ny\nx\nc\nd\ny\nx\n' |
    "$root/usr/bin/atmap" --console --drive "d=$work/d" >"$work/out.txt"
for f in demoat.txt demolog.txt demoat1.bmp; do
    [ -s "$work/d/data/map/$f" ] || { echo "the installed program wrote no $f"; exit 1; }
done
grep -q 'ACT_fileを作成保存しました。' "$work/out.txt" || { echo "no save in the transcript"; exit 1; }
echo "installed program ran a session"

# Export and import with the installed program give the recording back.
(echo channel,source; for c in $(seq 72); do echo "$c,#$c"; done) >"$work/all.csv"
"$root/usr/bin/atmap" export "$work/d/data/map/demo.dat" --at "$work/d/data/map/demoat.txt" \
    --to "$work/demo.bdf" >/dev/null
"$root/usr/bin/atmap" import "$work/demo.bdf" --channels "$work/all.csv" --gain 1 --out "$work/again.dat" >/dev/null
cmp "$work/again.dat" "$work/d/data/map/demo.dat" || { echo "export and import changed the recording"; exit 1; }
echo "installed program exported and imported the recording"

# The Python module, when the build made one: installed where Debian's
# Python finds it, and importable from the unpacked package.
if compgen -G "$build/python/atmap*.so" >/dev/null; then
    module=$(compgen -G "$root/usr/lib/python3/dist-packages/atmap*.so") || { echo "the module is not installed"; exit 1; }
    [[ $(dpkg-deb -f "$deb" Recommends) == *python3-numpy* ]] || { echo "the package does not recommend python3-numpy"; exit 1; }
    if [ -x /usr/bin/python3 ]; then
        version=$(PYTHONPATH="$(dirname "$module")" /usr/bin/python3 -c 'import atmap; print(atmap.__version__)')
        [ "$version" = "$(dpkg-deb -f "$deb" Version)" ] || { echo "the installed module says version '$version'"; exit 1; }
        echo "installed module imports: atmap $version"
    fi
fi

#!/usr/bin/env bash
# Start-up of atmap's windowless commands against an empty C++ program, as a
# ratio measured in one run: the runs alternate (empty, then each command),
# so a shared machine's load falls on all of them alike. Also the shared
# objects each one maps. Usage: tools/startup.sh [BUILD_DIR] [RUNS]
set -euo pipefail
build=${1:-build}
runs=${2:-200}
atmap="$build/atmap"
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

printf '#include <iostream>\nint main() { std::cout << "0\\n"; }\n' >"$work/empty.cpp"
"${CXX:-c++}" -O2 "$work/empty.cpp" -o "$work/empty"

commands=("$work/empty" "$atmap --version" "$atmap --help" "$atmap batch --help" "$atmap import --help" "$atmap map --help")
declare -a total
for ((c = 0; c < ${#commands[@]}; ++c)); do total[c]=0; done
for ((r = 0; r < runs; ++r)); do
    for ((c = 0; c < ${#commands[@]}; ++c)); do
        start=${EPOCHREALTIME/./}
        ${commands[c]} >/dev/null
        total[c]=$((total[c] + ${EPOCHREALTIME/./} - start))
    done
done

echo "load: $(cut -d' ' -f1-3 /proc/loadavg) on $(nproc) cores; $runs runs each, alternating"
for ((c = 0; c < ${#commands[@]}; ++c)); do
    objects=$(LD_DEBUG=files ${commands[c]} 2>&1 >/dev/null | grep -c 'calling init:' || true)
    awk -v us="${total[c]}" -v base="${total[0]}" -v n="$runs" -v objs="$objects" -v cmd="${commands[c]/$work\//}" \
        'BEGIN { printf "%-28s %8.2f ms  %5.2fx empty  %3d shared objects\n", cmd, us / n / 1000, us / base, objs }'
done

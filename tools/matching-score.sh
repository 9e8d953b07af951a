#!/usr/bin/env bash
# Beats found by the classic matching and by `batch --refine`, scored with
# `atmap score` against the generator's truth: synthetic recordings of seeds
# 1..40 (noise 0..45 in steps of 5, four seeds each), every complex width of
# the set, without ectopic beats and with every fifth beat ectopic (20 %).
# Prints one markdown row per width and ectopic share, and the totals.
# Usage: tools/matching-score.sh [BUILD_DIR] [SEEDS] [FIRST_SEED]
set -euo pipefail
# shellcheck source=tools/matching-set.sh
source "$(dirname "$0")/matching-set.sh"

# "normal table matched" of a score report
counts() {
    sed -n 's/.*true normal beats \([0-9]*\), table beats \([0-9]*\), matched \([0-9]*\),.*/\1 \2 \3/p' "$1"
}
percent() { awk -v a="$1" -v b="$2" 'BEGIN { if (b == 0) print "-"; else printf "%.2f %%", 100 * a / b }'; }

declare -A total
echo "| complex | ectopic | normal beats | classic sensitivity | classic PPV | refined sensitivity | refined PPV |"
echo "|---|---|---|---|---|---|---|"
measure() {
    local name=$1 options=$2 ectopic=$3 set_dir=$4 s mode n t m normal=
    local truth="$set_dir/truth.csv" row extra
    for ((s = first; s < first + seeds; ++s)); do
        if [[ $s == "$first" ]]; then cat "$set_dir/t$s.csv" >"$truth"; else tail -n +2 "$set_dir/t$s.csv" >>"$truth"; fi
    done
    row=""
    for mode in classic refined; do
        extra=()
        [[ $mode == refined ]] && extra=(--refine)
        rm -rf "$set_dir/out" && mkdir "$set_dir/out"
        "$build/atmap" batch --no-charts --jobs 3 "${extra[@]}" --out "$set_dir/out" \
            --table "$set_dir/out/table.csv" "$set_dir/in" >/dev/null 2>&1 || true
        "$build/atmap" score --truth "$truth" "$set_dir/out/table.csv" >"$set_dir/score.txt"
        read -r n t m < <(counts "$set_dir/score.txt")
        normal=$n
        if [[ $options != artefact ]]; then  # the target set only
            total[$mode.n]=$(( ${total[$mode.n]:-0} + n ))
            total[$mode.t]=$(( ${total[$mode.t]:-0} + t ))
            total[$mode.m]=$(( ${total[$mode.m]:-0} + m ))
        fi
        row+=" $(percent "$m" "$n") ($m) | $(percent "$m" "$t") ($t) |"
    done
    echo "| $name | $(ectopic_share "$ectopic") | $normal |$row"
}
each_set measure
echo "| **all but the artefacts** | | ${total[classic.n]} | $(percent "${total[classic.m]}" "${total[classic.n]}") (${total[classic.m]}) |" \
     "$(percent "${total[classic.m]}" "${total[classic.t]}") (${total[classic.t]}) |" \
     "$(percent "${total[refined.m]}" "${total[refined.n]}") (${total[refined.m]}) |" \
     "$(percent "${total[refined.m]}" "${total[refined.t]}") (${total[refined.t]}) |"

#!/usr/bin/env bash
# How often `batch --refine` warns, over the recordings of
# tools/matching-score.sh (seeds FIRST_SEED.., every complex width, without
# ectopic beats and with every fifth beat ectopic), and whether each warned
# recording really lost a normal beat (`atmap score` against its own truth).
# Prints one markdown row per width and ectopic share, and the totals.
# Usage: tools/refine-warnings.sh [BUILD_DIR] [SEEDS] [FIRST_SEED]
set -euo pipefail
# shellcheck source=tools/matching-set.sh
source "$(dirname "$0")/matching-set.sh"

declare -A total
echo "| complex | ectopic | recordings | warn | of them lost a normal beat | lost a normal beat, not warned | warnings |"
echo "|---|---|---|---|---|---|---|"
measure() {
    local name=$1 ectopic=$3 set_dir=$4 s n m line status lost summary
    mkdir -p "$set_dir/out"
    "$build/atmap" batch --no-charts --jobs 3 --refine --out "$set_dir/out" --summary "$set_dir/summary.csv" \
        --table "$set_dir/out/table.csv" "$set_dir/in" >/dev/null 2>&1 || true
    local warned=0 lost_warned=0 lost_quiet=0 codes=""
    for ((s = first; s < first + seeds; ++s)); do
        # this recording's rows only, scored against its own truth
        awk -F, -v r="s$s.dat" 'NR == 1 || $1 ~ ("(^|/)" r "$")' "$set_dir/out/table.csv" >"$set_dir/one.csv"
        "$build/atmap" score --truth "$set_dir/t$s.csv" "$set_dir/one.csv" >"$set_dir/score.txt"
        read -r n m < <(sed -n 's/.*true normal beats \([0-9]*\), table beats [0-9]*, matched \([0-9]*\),.*/\1 \2/p' \
            "$set_dir/score.txt")
        line=$(awk -F, -v r="s$s.dat" '$1 ~ ("(^|/)" r "$")' "$set_dir/summary.csv")
        status=$(cut -d, -f2 <<<"$line")
        lost=$(( m < n ? 1 : 0 ))
        if [[ $status == warn ]]; then
            warned=$(( warned + 1 ))
            lost_warned=$(( lost_warned + lost ))
            codes+=" $(cut -d, -f13 <<<"$line")"
        else
            lost_quiet=$(( lost_quiet + lost ))
        fi
    done
    summary=$(tr ' ' '\n' <<<"$codes" | tr ';' '\n' | sed '/^$/d' | sort | uniq -c | awk '{printf "%s%s %d", (NR > 1 ? ", " : ""), $2, $1}')
    echo "| $name | $(ectopic_share "$ectopic") | $seeds | $warned | $lost_warned | $lost_quiet | $summary |"
    total[r]=$(( ${total[r]:-0} + seeds ))
    total[w]=$(( ${total[w]:-0} + warned ))
    total[lw]=$(( ${total[lw]:-0} + lost_warned ))
    total[lq]=$(( ${total[lq]:-0} + lost_quiet ))
}
each_set measure
echo "| **all** | | ${total[r]} | ${total[w]} | ${total[lw]} | ${total[lq]} | |"

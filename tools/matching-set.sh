# The synthetic recordings that tools/matching-score.sh and
# tools/refine-warnings.sh measure the matching on (sourced by both):
# seeds FIRST.. (noise 0..45 in steps of 5, rates 50..108 bpm), each complex
# width below, with a given share of ectopic beats. Sourced, it also takes
# their common arguments, [BUILD_DIR] [SEEDS] [FIRST_SEED], and makes a
# scratch folder, `work`, removed on exit.

build=${1:-build}
seeds=${2:-40}
first=${3:-1}
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

# name and synth options of each complex
widths=("sharp (demo)|"
        "R SD 4 ms|--width 4 --wander 150 --varied-leads"
        "R SD 8 ms|--width 8 --wander 150 --varied-leads"
        "R SD 12 ms|--width 12 --wander 150 --varied-leads"
        "sharp, one artefact|artefact")

# make_set BUILD DIR OPTIONS ECTOPIC SEEDS FIRST: DIR/in/sS.dat and their truth DIR/tS.csv
make_set() {
    local build=$1 dir=$2 options=$3 ectopic=$4 seeds=$5 first=$6 s noise rate args
    rm -rf "$dir" && mkdir -p "$dir/in"
    for ((s = first; s < first + seeds; ++s)); do
        noise=$(( (s - 1) % 10 * 5 ))
        rate=$(( 50 + s * 29 % 59 ))
        args=$options
        [[ $options == artefact ]] && args="--artefact $(( 1000 + s * 7919 % 30000 ))"
        # shellcheck disable=SC2086
        "$build/synth" --seed "$s" --noise "$noise" --rate "$rate" --ectopic "$ectopic" --fractional $args \
            --out "$dir/in/s$s.dat" --truth "$dir/t$s.csv"
    done
}

# each_set MEASURE: the set of every complex width, without ectopic beats and
# with every fifth beat ectopic, made in turn in $work/set, and for each
# `MEASURE NAME OPTIONS ECTOPIC SET_DIR`.
each_set() {
    local entry ectopic
    for entry in "${widths[@]}"; do
        for ectopic in 0 5; do
            make_set "$build" "$work/set" "${entry#*|}" "$ectopic" "$seeds" "$first"
            "$1" "${entry%%|*}" "${entry#*|}" "$ectopic" "$work/set"
        done
    done
}

# An ectopic share as the tables show it.
ectopic_share() { if [[ $1 == 0 ]]; then echo none; else echo 20 %; fi; }

"""What the module's tests share: the programs they compare with, and the
synthetic recordings they analyse (different rhythms, noise and flaws, as
synth makes them)."""
import os

ATMAP = os.environ["ATMAP_BINARY"]
SYNTH = os.environ["SYNTH_BINARY"]

RECORDINGS = {
    "plain": [],
    "ectopic": ["--seed", "7", "--ectopic", "4", "--rate", "95", "--noise", "12"],
    "flat": ["--seed", "3", "--fractional", "--flat", "30"],
}

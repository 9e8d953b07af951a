#!/usr/bin/env bash
# Starts atmap on the demo recording: drive d: is the demo folder, whose
# data/map/ holds demo.dat. Desktop window when a display is available,
# otherwise the console (pictures of the windows go to demo/snapshots/).
set -euo pipefail
bin=$1
demo=$2
cat >&2 <<MSG
atmap demo: answer 1 to accept the default conditions, then type the name: demo
  menu: s = select a template beat (click near an R wave), c = compute all beats,
        d = save the activation times, x = end.
MSG
exec "$bin" --drive "d=$demo" --snapshots "$demo/snapshots"

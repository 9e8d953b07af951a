"""The analysis of atmap.analyse written the way a researcher would write it
in numpy: whole arrays at a time, float64 arithmetic, no attention to
rounding. It is the peer the module is timed against (bench/python_bench.py)
and checked against (beat times, lags, integer activation times, flags).

What it leaves out: the sub-millisecond fit (atf), recovery times and the
recording-level quality; correlations are float64 (the program rounds as
single precision), so a beat whose correlation lies within a rounding of
the threshold could be judged differently.
"""
import numpy as np

ROWS = 32000            # ms of a recording
PADDED_ROWS = 32800     # the sample matrix; rows past the recording are zero
LEAD_OFFSET = 8         # lead L is channel L + 8 (1-based)
FIRST_RUN = 4000        # ms analysed to offer the template
MARGIN = 100            # ms kept out of the R-wave search at both ends
CLEAR_BEFORE, CLEAR_AFTER = 100, 200
SLOTS = 200             # candidate slots
START = np.float32(9999.0)
TEMPLATE, CENTRE, MAX_LAG = 51, 26, 10
EARLIEST, LATEST = 201, 3000  # template beat times, ms
MIN_BEAT = 100
AT_BEFORE, FIRST_POS, LAST_POS = 100, 3, 198
NEAREST = 4000          # a clicked candidate must be nearer than this

FLAG_NONE, FLAG_EDGE, FLAG_FLAT = 0, 1, 2


def five_point(x, axis=0):
    """2 x(i+1) + x(i+2) - 2 x(i-1) - x(i-2) for every i with both neighbours."""
    x = np.moveaxis(x, axis, 0)
    n = len(x)
    d = 2 * x[3:n - 1] + x[4:] - 2 * x[1:n - 3] - x[:n - 4]
    return np.moveaxis(d, 0, axis)


def detect(x, channels, n, ratio):
    """R-wave candidates of the first n ms: minima of the slope of the
    display leads' squared magnitude, each clearing its neighbourhood,
    while the minimum is below ratio times the least slope."""
    leads = x[:n, channels].astype(np.float64)
    magnitude = (leads * leads).sum(axis=1).astype(np.float32).astype(np.float64)
    slope = np.zeros(n, np.float32)
    slope[2:n - 3] = five_point(magnitude)[:n - 5]
    least = min(START, slope[1:n - 2].min())
    threshold = float(ratio) * float(least)
    lo, hi = MARGIN - 1, n - MARGIN  # 0-based window [lo, hi)
    candidates = np.zeros(SLOTS, np.int64)
    last, position = least, 0
    for k in range(SLOTS - 1):
        if not threshold > float(last):
            break
        i = lo + int(np.argmin(slope[lo:hi]))
        if slope[i] < START:
            last, position = slope[i], i + 1
        else:
            last = START
        candidates[k] = position
        slope[max(0, position - 1 - CLEAR_BEFORE):min(n, position + CLEAR_AFTER)] = 0.0
    return np.sort(candidates)[::-1], leads[:, 0]


def windows(signal, times, length, before):
    """Rows t - before .. t - before + length - 1 (1-based t) of a 1-D signal, one row per time."""
    return signal[np.asarray(times)[:, None] - before - 1 + np.arange(length)]


def correlations(template, signal, candidates):
    """Pearson r of the template with each candidate's window at lags -10..10: (candidates, 21)."""
    x = template - template.mean()
    span = windows(signal, candidates, TEMPLATE + 2 * MAX_LAG, MAX_LAG + CENTRE - 1)
    y = np.lib.stride_tricks.sliding_window_view(span, TEMPLATE, axis=1)  # (k, 21, 51)
    y = y - y.mean(axis=2, keepdims=True)
    return (y @ x) / np.sqrt((y * y).sum(axis=2) * (x @ x))


def best_lags(r):
    """The first lag of the highest positive r (lag 0 and r 0 when none is positive)."""
    best = np.argmax(r, axis=1)
    corr = r[np.arange(len(r)), best]
    positive = corr > 0
    return np.where(positive, corr, 0.0), np.where(positive, best - MAX_LAG, 0)


def choose_template(x, channel, first, whole, template):
    if template == "auto":
        choices = np.sort(first[(first >= EARLIEST) & (first <= LATEST)])
        if len(choices) == 0:
            raise ValueError("no R-wave candidate within 201..3000 ms to take as the template")
        signal = x[:, channel].astype(np.float64)
        medians = [np.median(best_lags(correlations(windows(signal, [c], TEMPLATE, CENTRE - 1)[0], signal,
                                                    whole))[0].astype(np.float32).astype(np.float64))
                   for c in choices]
        return int(choices[int(np.argmax(medians))])
    d = np.abs(first - int(template))  # every slot, empty ones (0) included, as the selection sees them
    k = int(np.argmin(d))
    chosen = int(first[k]) if d[k] < NEAREST else 0
    if chosen == 0 or not EARLIEST <= chosen <= LATEST:
        raise ValueError(f"no R-wave candidate within 201..3000 ms near {template} ms")
    return chosen


def activation(x, times):
    """Per beat and lead: the earliest steepest downstroke in the 200 ms
    window (integer ms from the beat; -1 where none) and its flag."""
    rows = np.asarray(times)[:, None] - AT_BEFORE + np.arange(AT_BEFORE * 2)
    block = x[rows, LEAD_OFFSET:].astype(np.int32)  # (beats, 200, 64)
    d = five_point(block, axis=1)  # positions 3..198
    position = np.argmin(d, axis=1) + FIRST_POS
    found = d.min(axis=1) < 9999
    at = np.where(found, position - AT_BEFORE, -1)
    flags = np.where((d < 0).any(axis=1),
                     np.where(found & ((position == FIRST_POS) | (position == LAST_POS)), FLAG_EDGE, FLAG_NONE),
                     FLAG_FLAT)
    return at, found, flags


def analyse(samples, leads=(13, 23, 37), corr=0.95, ratio=0.5, template="auto"):
    """Beat times, correlations, lags, integer activation times (NaN where none) and flags."""
    x = np.zeros((PADDED_ROWS, samples.shape[1]), np.int16)
    x[:ROWS] = samples[:ROWS]
    channels = [lead + LEAD_OFFSET - 1 for lead in leads]
    first, display = detect(x, channels, FIRST_RUN, np.float32(ratio))
    if not np.abs(display[MIN_BEAT - 1:1000]).max() > 0:
        raise ValueError("no data: display lead 1 is zero over 100..1000 ms")
    whole, _ = detect(x, channels, ROWS, np.float32(ratio))
    whole = whole[:np.argmax(whole == 0)] if (whole == 0).any() else whole
    chosen = choose_template(x, channels[0], first, whole, template)
    signal = x[:, channels[0]].astype(np.float64)
    r, lag = best_lags(correlations(windows(signal, [chosen], TEMPLATE, CENTRE - 1)[0], signal, whole))
    accepted = r.astype(np.float32) >= np.float32(corr)
    times = (whole + lag)[accepted]
    keep = times >= MIN_BEAT
    order = np.arange(len(times))[keep][::-1]  # earliest candidate first
    times = times[order]
    at, found, flags = activation(x, times)
    return dict(template_time=chosen, candidates=len(whole), time=times.astype(np.float64),
                corr=r[accepted][order], lag=lag[accepted][order].astype(np.float64),
                at=np.where(found, at, np.nan).astype(np.float64), flags=flags)

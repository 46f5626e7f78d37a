"""Side-by-side timing shared by the benchmarks: alternating rounds, medians and spreads.

Every benchmark runs its sides in rounds, one run of each side a round, the
order of the sides turning from round to round so that neither always runs on
the warmer (or the busier) machine. A figure is quoted as the median of the
rounds with their minimum and maximum; a ratio is taken round by round, so
that drift of a shared machine between rounds hits both sides of it alike.
"""

import statistics
import time

MIN_ROUNDS = 3


def add_rounds_option(parser, default=MIN_ROUNDS):
    """The ``--rounds`` option of a benchmark, refused below three."""
    parser.add_argument(
        "--rounds",
        type=int,
        default=default,
        help="side-by-side rounds (at least %d; default %d)" % (MIN_ROUNDS, default),
    )


def check_rounds(parser, rounds):
    if rounds < MIN_ROUNDS:
        parser.error("--rounds must be at least %d" % MIN_ROUNDS)


def timed(function, *args):
    """(seconds, result) of one call."""
    started = time.perf_counter()
    result = function(*args)
    return time.perf_counter() - started, result


def side_by_side(rounds, runs):
    """Run each side of ``runs`` once a round, turning their order from round to round.

    ``runs`` maps each side's name to a callable, or is a function of the
    round's index giving that round's map (for sides that need fresh data each
    round, made outside the timed calls). Returns the seconds of each side, a
    list in round order, and the result of each side's last run.
    """
    seconds, results = {}, {}
    for index in range(rounds):
        calls = runs(index) if callable(runs) else runs
        names = list(calls)
        shift = index % len(names)
        for name in names[shift:] + names[:shift]:
            elapsed, results[name] = timed(calls[name])
            seconds.setdefault(name, []).append(elapsed)
    return seconds, results


def ratios(numerators, denominators):
    """The ratio of two sides round by round."""
    return [top / bottom for top, bottom in zip(numerators, denominators, strict=True)]


def spread(values):
    """(median, minimum, maximum)."""
    return statistics.median(values), min(values), max(values)


def describe(values, scale=1.0, digits=2):
    """'median (min-max)' of ``values`` times ``scale``, with ``digits`` decimals."""
    median, low, high = (value * scale for value in spread(values))
    return "%.*f (%.*f-%.*f)" % (digits, median, digits, low, digits, high)


def verdict(values, target):
    """Whether the median of a ratio meets an upper target, and whether its whole spread does."""
    median, low, high = spread(values)
    if high <= target:
        return "within %.2f in every round" % target
    if median <= target:
        return "within %.2f by the median, not in every round" % target
    return "OVER %.2f by the median" % target

#!/usr/bin/env python3
"""Column statistics against numpy and scipy on seeded random columns.

Generates a program that fills a cluster with random columns (two decimals,
some repeated values), prints every STATS$ function (and MAX, MIN, SUM) over
them, and compares each answer with the same statistic computed by numpy or
scipy. Results are rounded to twelve decimal places by the system, so an
answer may differ from the reference by that rounding (scaled to the size of
the numbers) and no more; SUM, MAX and MIN are exact.

    statistics_oracle.py TV4GL [SEED]

The seed is printed; pass it back to replay a failure.
"""
import os
import random
import subprocess
import sys
import tempfile
from decimal import Decimal

try:
    import numpy as np
    from scipy import stats
except ImportError as e:  # the test must not pass without its oracle
    sys.exit("statistics_oracle: numpy and scipy are needed (scripts/install-deps.sh installs them): %s" % e)

ROWS = 240


def columns(seed):
    rnd = random.Random(seed)
    a = [round(rnd.uniform(1, 100), 2) for _ in range(ROWS)]          # inside 1..100 (KS distance, logs)
    for i in rnd.sample(range(ROWS), 30):                                # repeated values: modes and tied ranks
        a[i] = a[rnd.randrange(ROWS)]
    b = [round(0.7 * x + rnd.gauss(0, 15), 2) for x in a]                # correlated with a, some negative
    w = [round(rnd.uniform(0, 5), 2) for _ in range(ROWS)]               # weights and expected counts
    w[0] = 0.0
    e = [round(x + rnd.uniform(1, 10), 2) for x in w]
    return a, b, w, e


def program(cols, params):
    a, b, w, e = cols
    lines = ["CLUSTER s: REAL a, b, w, e"]
    for row in zip(a, b, w, e):
        lines.append("SET CLUSTER s: NEW")
        lines.append("s->a = %r\ns->b = %r\ns->w = %r\ns->e = %r" % row)
    for name, call in calls(params):
        lines.append('PRINT "%s="; %s' % (name, call))
    return "\n".join(lines) + "\n"


def calls(p):
    return [
        ("sum", "STATS$SUM(s->b)"), ("max", "MAX(s->b)"), ("min", "MIN(s->b)"),
        ("mean", "STATS$MEAN(s->b)"),
        ("stddev", "STATS$STDDEV(s->b)"), ("stddev_p", "STATS$STDDEV(s->b, 1%)"),
        ("var", "STATS$VAR(s->b)"), ("var_p", "STATS$VAR(s->b, 1%)"),
        ("pcorr", "STATS$PCORR(s->a, s->b)"), ("pcorr_p", "STATS$PCORR(s->a, s->b, 1%)"),
        ("cov", "STATS$COV(s->a, s->b)"), ("cov_p", "STATS$COV(s->a, s->b, 1%)"),
        ("drawdown", "STATS$DRAWDOWN(s->a)"),
        ("skew", "STATS$SKEW(s->b)"), ("kurtosis", "STATS$KURTOSIS(s->b)"),
        ("percentile", "STATS$PERCENTILE(s->b, %d%%)" % p["percent"]), ("median", "STATS$MEDIAN(s->b)"),
        ("ttest", "STATS$TTEST(s->a, s->b)"),
        ("vrisk", "STATS$VRISK(s->b, %r)" % p["confidence"]),
        ("cvrisk", "STATS$CVRISK(s->b, %r)" % p["confidence"]),
        ("zscore", "STATS$ZSCORE(s->b, %d%%)" % p["row"]),
        ("gmean", "STATS$GMEAN(s->b)"), ("hmean", "STATS$HMEAN(s->b)"),
        ("chi2", "STATS$CHI2(s->w, s->e)"),
        ("mode", "STATS$MODE(s->a)"),
        ("linreg", "STATS$LINREG(s->a, s->b)"),
        ("spearman", "STATS$SPEARMAN(s->a, s->b)"),
        ("ftest", "STATS$FTEST(s->a, s->b)"),
        ("sharpe", "STATS$SHARPE(s->b, %r)" % p["rate"]),
        ("cagr", "STATS$CAGR(s->a, %d%%)" % p["years"]),
        ("cdf", "STATS$CDF(s->a, %r, %r)" % (p["chi2_x"], p["chi2_k"])),
        ("fcdf", "STATS$FCDF(s->a, %r, %r, %r)" % (p["f_x"], p["f_d1"], p["f_d2"])),
        ("fcdf_low", "STATS$FCDF(s->a, %r, %r, %r)" % (p["f_low"], p["f_d1"], p["f_d2"])),
        ("range", "STATS$RANGE(s->b)"), ("iqr", "STATS$IQR(s->b)"), ("cv", "STATS$CV(s->b)"),
        ("midrange", "STATS$MIDRANGE(s->b)"),
        ("trimmed_mean", "STATS$TRIMMED_MEAN(s->b, %d%%)" % p["trim"]),
        ("rms", "STATS$RMS(s->b)"),
        ("moment", "STATS$MOMENT(s->b, %d%%)" % p["order"]),
        ("fpskew_sample", "STATS$FPSKEW_SAMPLE(s->b)"), ("kurtosis_sample", "STATS$KURTOSIS_SAMPLE(s->b)"),
        ("mad", "STATS$MAD(s->b)"),
        ("weighted_mean", "STATS$WEIGHTED_MEAN(s->b, s->w)"),
        ("ema", "STATS$EMA(s->b, %r)" % p["alpha"]),
        ("autocorr", "STATS$AUTOCORR(s->b, %d%%)" % p["lag"]),
        ("rank", "STATS$RANK(s->a, %d%%)" % p["rank_row"]),
        ("ks_test", "STATS$KS_TEST(s->a)"),
    ]


def r12(x):
    """The system's rounding of a double result to twelve places."""
    return float(round(Decimal(x), 12))


def references(cols, p):
    a, b, w, e = (np.array(c, dtype=float) for c in cols)
    n = len(b)
    sd = r12(np.std(b, ddof=1))
    sd_p = r12(np.std(b, ddof=0))
    mean_b = r12(np.mean(b))
    m2 = np.mean((b - b.mean()) ** 2)
    ema = b[0]
    for x in b[1:]:
        ema = (1 - p["alpha"]) * ema + p["alpha"] * x
    t = int((1 - Decimal(repr(p["confidence"]))) * n)   # exact decimal, as the system computes it
    ordered = np.sort(b)
    peaks = np.maximum.accumulate(a)
    ranks_a, ranks_b = stats.rankdata(a), stats.rankdata(b)
    return {
        "sum": sum(Decimal(repr(x)) for x in cols[1]),
        "max": max(cols[1]), "min": min(cols[1]),
        "mean": np.mean(b),
        "stddev": np.std(b, ddof=1), "stddev_p": np.std(b, ddof=0),
        "var": sd * sd, "var_p": sd_p * sd_p,        # the square of the rounded deviation
        "pcorr": stats.pearsonr(a, b)[0], "pcorr_p": stats.pearsonr(a, b)[0],
        "cov": np.cov(a, b, ddof=1)[0, 1], "cov_p": np.cov(a, b, ddof=0)[0, 1],
        "drawdown": np.max((peaks - a) / peaks),
        # the third and fourth moments over the sample deviation's powers
        "skew": stats.skew(b, bias=True) * ((n - 1) / n) ** 1.5,
        "kurtosis": (stats.kurtosis(b, fisher=False, bias=True)) * ((n - 1) / n) ** 2 - 3,
        "percentile": np.percentile(b, p["percent"]), "median": np.median(b),
        "ttest": stats.ttest_ind(a, b, equal_var=False).statistic,
        "vrisk": ordered[t], "cvrisk": np.mean(ordered[:t]),
        "zscore": stats.zscore(b, ddof=1)[p["row"] - 1],
        "gmean": stats.gmean(b[b > 0]), "hmean": stats.hmean(b[b > 0]),
        "chi2": np.sum((w - e) ** 2 / e),
        "mode": stats.mode(a, keepdims=False).mode,
        "linreg": stats.linregress(a, b).slope,
        "spearman": 1 - 6 * np.sum((ranks_a - ranks_b) ** 2) / (n * (n * n - 1)),
        "ftest": r12(np.std(a, ddof=1)) ** 2 / sd ** 2,
        "sharpe": (np.mean(b) - p["rate"]) / np.std(b, ddof=1),
        "cagr": (a[-1] / a[0]) ** (1 / p["years"]) - 1,
        "cdf": stats.chi2.cdf(p["chi2_x"], p["chi2_k"]),
        "fcdf": stats.f.cdf(p["f_x"], p["f_d1"], p["f_d2"]),
        "fcdf_low": stats.f.cdf(p["f_low"], p["f_d1"], p["f_d2"]),
        "range": np.ptp(b), "iqr": np.percentile(b, 75) - np.percentile(b, 25),
        "cv": np.std(b, ddof=1) / abs(np.mean(b)),
        "midrange": (b.max() + b.min()) / 2,
        "trimmed_mean": np.mean(ordered[p["trim"] * n // 100:n - p["trim"] * n // 100]),
        "rms": np.sqrt(np.mean(b * b)),
        "moment": np.mean((b - mean_b) ** p["order"]),   # about the rounded mean
        "fpskew_sample": stats.skew(b, bias=False),
        "kurtosis_sample": stats.kurtosis(b, bias=True),
        "mad": stats.median_abs_deviation(b),
        "weighted_mean": np.average(b, weights=w),
        "ema": ema,
        "autocorr": np.corrcoef(b[:-p["lag"]], b[p["lag"]:])[0, 1],
        "rank": ranks_a[p["rank_row"] - 1],
        "ks_test": stats.kstest(a, stats.uniform(loc=1, scale=99).cdf).statistic,
    }


def main():
    tv4gl = sys.argv[1]
    seed = int(sys.argv[2]) if len(sys.argv) > 2 and sys.argv[2] else random.randrange(1 << 30)
    print("seed", seed)
    rnd = random.Random(seed + 1)
    params = {
        "percent": rnd.randint(1, 99), "confidence": round(rnd.uniform(0.8, 0.99), 2),
        "row": rnd.randint(1, ROWS), "rate": round(rnd.uniform(0, 5), 2), "years": rnd.randint(1, 10),
        "chi2_x": round(rnd.uniform(0.5, 30), 2), "chi2_k": float(rnd.randint(1, 20)),
        "f_x": round(rnd.uniform(1.5, 4), 2), "f_low": round(rnd.uniform(0.1, 0.6), 2),
        "f_d1": float(rnd.randint(2, 20)), "f_d2": float(rnd.randint(2, 30)),
        "trim": rnd.randint(1, 30), "order": rnd.randint(2, 4), "alpha": round(rnd.uniform(0.05, 0.95), 2),
        "lag": rnd.randint(1, 20), "rank_row": rnd.randint(1, ROWS),
    }
    cols = columns(seed)
    with tempfile.TemporaryDirectory() as work:
        path = os.path.join(work, "statistics.tvsrc")
        with open(path, "w") as f:
            f.write(program(cols, params))
        run = subprocess.run([tv4gl, "-headless", path], capture_output=True, text=True, timeout=300)
    if run.returncode != 0:
        sys.exit("tv4gl failed (%d):\n%s%s" % (run.returncode, run.stdout, run.stderr))
    got = {}
    for line in run.stdout.splitlines():
        name, _, value = line.partition("=")
        got[name] = Decimal(value.strip())
    expected = references(cols, params)
    failures = []
    for name, _ in calls(params):
        if name not in got:
            failures.append("%s: no answer" % name)
            continue
        ref = expected[name]
        if name in ("sum", "max", "min"):
            ok = got[name] == Decimal(repr(ref)) if not isinstance(ref, Decimal) else got[name] == ref
            bound = 0
        else:
            # twelve-place rounding of the result, and of the rounded
            # intermediates (mean, deviation) a few results are built from
            bound = 1e-12 * max(1.0, abs(float(ref))) * 4
            ok = abs(float(got[name]) - float(ref)) <= bound
        if not ok:
            failures.append("%s: got %s, expected %r (bound %g)" % (name, got[name], float(ref), bound))
    if failures:
        print("\n".join(failures))
        print("params", params)
        sys.exit(1)
    print("%d statistics agree" % len(got))


if __name__ == "__main__":
    main()

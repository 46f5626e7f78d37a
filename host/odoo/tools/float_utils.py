"""Rounding and comparing floats at a decimal precision, as Odoo does."""

import math


def _epsilon_rounding(value, factor):
    normalized = value / factor
    sign = math.copysign(1.0, normalized)
    eps = 2 ** (math.log(abs(normalized) or 1, 2) - 52)
    return round(normalized + sign * eps) * factor


def _factor(precision_digits=None, precision_rounding=None):
    if precision_rounding is not None:
        return precision_rounding
    return 10 ** -(precision_digits or 0)


def float_round(value, precision_digits=None, precision_rounding=None, rounding_method="HALF-UP"):
    """Round ``value`` half away from zero (or UP, DOWN) at the given precision."""
    factor = _factor(precision_digits, precision_rounding)
    if not value:
        return 0.0
    if rounding_method == "HALF-UP":
        result = _epsilon_rounding(value, factor)
    else:
        normalized = value / factor
        step = math.ceil if (rounding_method == "UP") == (normalized > 0) else math.floor
        result = step(round(normalized, 9)) * factor
    digits = max(0, -int(math.floor(math.log10(factor)))) if factor < 1 else 0
    return round(result, digits)


def float_is_zero(value, precision_digits=None, precision_rounding=None):
    factor = _factor(precision_digits, precision_rounding)
    return abs(float_round(value, precision_rounding=factor)) < factor


def float_compare(value1, value2, precision_digits=None, precision_rounding=None):
    """-1, 0 or 1 as ``value1`` is below, equal to or above ``value2`` at the precision."""
    factor = _factor(precision_digits, precision_rounding)
    delta = float_round(value1, precision_rounding=factor) - float_round(
        value2, precision_rounding=factor
    )
    if float_is_zero(delta, precision_rounding=factor):
        return 0
    return -1 if delta < 0 else 1


def float_repr(value, precision_digits):
    return "%.*f" % (precision_digits, value)

"""The order object a channel's import hands to the framework, and how it is read.

An order object is a dict (decoded JSON)::

    {
        "channel_id": 7,                      # stamped by the channel's import
        "store_id": "VK-000001",              # the order's id at the store: the key
                                              # that keeps it from being imported twice
        "name": "VK-000001",                  # the store's order name
        "date_order": "2024-03-01 09:00:00",  # UTC, or ISO 8601 with an offset; optional
        "currency": "USD",                    # ISO 4217; optional
        "marketplace": "amazon",              # optional, read by channel types
        "partner": {"name", "email", "phone", "street", "city", "zip", "country_code"},
        "lines": [{"line_id": "VK-000001-1",  # the store's line id
                   "sku": "VK-DESK-01",       # a mapped store variant id or an
                                              # internal reference
                   "name": "Standing desk",   # optional
                   "qty": 2.0, "price_unit": 349.0}],
    }

Every check raises ValueError with a message that says what is wrong, so that
the import can record it as the reason the order was not converted.
"""

import datetime
import json
import math
import numbers

PARTNER_KEYS = ("name", "email", "phone", "street", "city", "zip")


def store_order_id(order):
    """The order's store id as a text, "" when the object has none."""
    value = order.get("store_id") if isinstance(order, dict) else None
    return str(value).strip() if value not in (None, False) else ""


def store_order_name(order):
    """The store's name of the order as a text, "" when the object gives none."""
    value = order.get("name") if isinstance(order, dict) else None
    return str(value).strip() if value not in (None, False) else ""


def check_order(order):
    if not isinstance(order, dict):
        raise ValueError("the order is not an object")
    partner = order.get("partner")
    if not isinstance(partner, dict) or not _text(partner.get("name")):
        raise ValueError("the order has no partner with a name")
    lines = order.get("lines")
    if not isinstance(lines, list) or not lines:
        raise ValueError("the order has no lines")
    for line in lines:
        if not isinstance(line, dict):
            raise ValueError("an order line is not an object")
        line_quantity(line)
        line_price(line)


def is_well_formed(order):
    """Whether ``order`` passes check_order()."""
    try:
        check_order(order)
    except ValueError:
        return False
    return True


def partner_values(partner):
    """res.partner values of the order's partner: the texts it gives, unchanged but for
    the e-mail address, trimmed."""
    vals = {key: partner[key] for key in PARTNER_KEYS if _text(partner.get(key))}
    if "email" in vals:
        vals["email"] = vals["email"].strip()
    return vals


def email_key(partner):
    """The e-mail address that tells the order's customer apart: trimmed and lower-cased,
    "" when the order gives none."""
    return _text(partner.get("email")).lower()


def order_date(order):
    """The order date as a naive UTC datetime, or None when the order gives none."""
    text = order.get("date_order")
    if not text:
        return None
    try:
        moment = datetime.datetime.fromisoformat(str(text))
    except ValueError:
        raise ValueError("the order date %s is not a date-time" % shown(text)) from None
    if moment.tzinfo is not None:
        moment = moment.astimezone(datetime.UTC).replace(tzinfo=None)
    return moment


def shown(value):
    """A value of the store as a message shows it: a text in quotes as it is, else as JSON.

    Not its Python repr, whose quotes and escapes are Python's, not the store's.
    """
    if isinstance(value, str):
        return '"%s"' % value
    return json.dumps(value, ensure_ascii=False, default=str)


def line_key(line):
    return _text(line.get("line_id"))


def line_sku(line):
    return _text(line.get("sku"))


def line_quantity(line):
    qty = _number(line.get("qty"), "quantity")
    if qty <= 0:
        raise ValueError(
            "the quantity %s of line %s is not positive" % (qty, line_key(line) or "?")
        )
    return qty


def line_price(line):
    return _number(line.get("price_unit", 0.0), "unit price")


def _number(value, what):
    if isinstance(value, bool) or not isinstance(value, numbers.Real) or not math.isfinite(value):
        raise ValueError("the %s %s is not a number" % (what, shown(value)))
    return float(value)


def _text(value):
    return value.strip() if isinstance(value, str) else ""

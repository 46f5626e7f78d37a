"""Deterministic sample orders in the hub's order-object form."""

import datetime
import random

from .store import ORDER_DATE_FORMAT

SAMPLE_PRODUCTS = (
    ("VK-DESK-01", "Standing desk", 349.0),
    ("VK-CHAIR-02", "Office chair", 189.5),
    ("VK-LAMP-03", "Desk lamp", 39.9),
    ("VK-MAT-04", "Anti-fatigue mat", 54.0),
    ("VK-SHELF-05", "Wall shelf", 72.25),
)
SAMPLE_MARKETPLACES = ("amazon", "ebay", "walmart")
_CITIES = (
    ("Springfield", "62701", "US"),
    ("Toronto", "M5H 2N2", "CA"),
    ("Lyon", "69002", "FR"),
    ("Graz", "8010", "AT"),
)
_NAMES = ("Ada Brook", "Ben Ortiz", "Chloe Marsh", "Dev Patel", "Ema Novak", "Femi Adeyemi")


def sample_orders(count, *, start=None, seed=0, prefix="VK", products=SAMPLE_PRODUCTS):
    """Return ``count`` order objects, one hour apart from ``start`` (UTC).

    The same arguments always give the same orders.
    """
    rng = random.Random(seed)
    start = start or datetime.datetime(2024, 3, 1, 8, 0, 0)
    return [
        _order(rng, f"{prefix}-{number:06d}", start + datetime.timedelta(hours=number), products)
        for number in range(1, count + 1)
    ]


def _order(rng, name, moment, products):
    person = rng.choice(_NAMES)
    city, zip_code, country = rng.choice(_CITIES)
    picked = rng.sample(products, rng.randint(1, min(3, len(products))))
    return {
        "name": name,
        "date_order": moment.strftime(ORDER_DATE_FORMAT),
        "currency": "USD",
        "marketplace": rng.choice(SAMPLE_MARKETPLACES),
        "partner": {
            "name": person,
            "email": person.lower().replace(" ", ".") + "@example.com",
            "phone": f"+1 555 {rng.randint(1000, 9999)}",
            "street": f"{rng.randint(1, 200)} Market Street",
            "city": city,
            "zip": zip_code,
            "country_code": country,
        },
        "lines": [
            {
                "line_id": f"{name}-{index}",
                "sku": sku,
                "name": label,
                "qty": float(rng.randint(1, 4)),
                "price_unit": price,
            }
            for index, (sku, label, price) in enumerate(picked, start=1)
        ],
    }

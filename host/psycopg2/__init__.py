"""Exception classes of the PostgreSQL driver, for the in-memory Odoo of the tests.

The in-memory registry raises these where a PostgreSQL database would refuse a
row, so that add-on tests written against a real server run unchanged here.
"""

from .errors import Error, IntegrityError

__all__ = ["Error", "IntegrityError"]

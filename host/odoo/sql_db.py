"""The cursor of an in-memory registry and the database errors it raises.

There is no SQL here: a registry keeps its rows in dicts (a transaction-level
advisory lock, which one transaction always gets, is the one statement a cursor
takes). The cursor gives the
transaction API add-on code relies on (savepoints, flush, commit); refused rows
raise the PostgreSQL driver's exception classes (``psycopg2.IntegrityError`` and
its subclasses), as a real server does.
"""

import contextlib
import datetime
import re

from psycopg2.errors import (  # noqa: F401 - the names add-on code imports from here
    CheckViolation,
    Error,
    ForeignKeyViolation,
    InFailedSqlTransaction,
    IntegrityError,
    NotNullViolation,
    UniqueViolation,
)

ADVISORY_XACT_LOCK = re.compile(r"\s*SELECT\s+pg_advisory_xact_lock\(", re.IGNORECASE)


class Cursor:
    """The one cursor of a registry: every environment of the registry shares it."""

    def __init__(self, registry):
        self._registry = registry
        self.dbname = registry.db_name

    @property
    def registry(self):
        return self._registry

    def __enter__(self):
        return self

    def __exit__(self, exc_type, exc, tb):
        return False

    @contextlib.contextmanager
    def savepoint(self, flush=True):
        """Roll back every change made inside the block, cache included, when it raises."""
        mark = self._registry.begin_savepoint()
        try:
            yield
        except BaseException:
            self._registry.rollback_savepoint(mark)
            raise
        self._registry.release_savepoint(mark)

    def flush(self):
        """Rows are written at once, so there is nothing pending."""

    def clear(self):
        """Forget the values cached in the transaction."""
        self._registry.cache.clear()

    def now(self):
        """The current naive UTC time, as the log columns record it."""
        return datetime.datetime.utcnow().replace(microsecond=0)

    def commit(self):
        """Changes are kept in memory; a commit ends nothing that tests roll back."""

    def rollback(self):
        """Undo the changes of the open test transaction, if any."""
        self._registry.rollback_transaction()

    def close(self):
        """Nothing to release."""

    def execute(self, query, params=None):
        """Run no SQL, but for a transaction-level advisory lock: with one transaction
        in the registry, no other holds the lock, so taking it returns at once."""
        if ADVISORY_XACT_LOCK.match(str(query)):
            return
        raise NotImplementedError(
            "The in-memory registry runs no SQL; use the ORM instead of cr.execute(%r)" % (query,)
        )

    @property
    def closed(self):
        return False

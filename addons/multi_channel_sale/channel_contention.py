"""Contention: another transaction's work, not the data's, and the lock that waits for it.

A serialization failure, a deadlock or a lock that could not be taken at once
(the errors Odoo's own RPC layer tries again) says nothing about the order being
imported: tried again later, it may well go through. ``ConcurrentCommit`` is the
same kind of error raised by the framework itself: another transaction committed,
after this one's snapshot was taken, a record that this one would make again.
"""

from psycopg2 import errors

CONTENTION_ERRORS = (errors.SerializationFailure, errors.DeadlockDetected, errors.LockNotAvailable)
# SQL states of the same errors, for a driver error raised under its generic class
CONTENTION_CODES = ("40001", "40P01", "55P03")


class ConcurrentCommit(Exception):
    """Another transaction committed a record that this one cannot see yet."""


def is_contention(error):
    """Whether ``error``, or the error it was raised from, is contention."""
    for cause in (error, error.__cause__):
        if isinstance(cause, CONTENTION_ERRORS + (ConcurrentCommit,)):
            return True
        if getattr(cause, "pgcode", None) in CONTENTION_CODES:
            return True
    return False


def advisory_xact_lock(cr, key):
    """Take the transaction-level advisory lock of the text ``key`` on ``cr``.

    It is held until the transaction ends; another transaction asking for the
    same key waits until then. The lock orders the work, not what the work can
    see: under Odoo's repeatable read, a transaction whose snapshot was taken
    before the holder committed still does not see the holder's rows.
    """
    cr.execute("SELECT pg_advisory_xact_lock(hashtextextended(%s, 0))", [key])

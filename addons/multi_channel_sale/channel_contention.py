"""Which database errors are contention: another transaction's work, not the data's.

A serialization failure, a deadlock or a lock that could not be taken at once
(the errors Odoo's own RPC layer tries again) says nothing about the order being
imported: tried again later, it may well go through.
"""

from psycopg2 import errors

CONTENTION_ERRORS = (errors.SerializationFailure, errors.DeadlockDetected, errors.LockNotAvailable)
# SQL states of the same errors, for a driver error raised under its generic class
CONTENTION_CODES = ("40001", "40P01", "55P03")


def is_contention(error):
    """Whether ``error``, or the error it was raised from, is contention."""
    for cause in (error, error.__cause__):
        if isinstance(cause, CONTENTION_ERRORS):
            return True
        if getattr(cause, "pgcode", None) in CONTENTION_CODES:
            return True
    return False

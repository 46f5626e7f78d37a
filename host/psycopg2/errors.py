"""Database errors by SQL state, as the driver names them."""


class Error(Exception):
    """A database error."""


class DatabaseError(Error):
    """An error of the database itself."""


class IntegrityError(DatabaseError):
    """A constraint of the database refused the row."""


class NotNullViolation(IntegrityError):
    """A required column got no value."""


class ForeignKeyViolation(IntegrityError):
    """A reference names a row that does not exist, or a referenced row was deleted."""


class UniqueViolation(IntegrityError):
    """A unique constraint saw a duplicate."""


class CheckViolation(IntegrityError):
    """A check constraint refused the row."""


class InternalError(DatabaseError):
    """The database is not in a state to run the command."""


class InFailedSqlTransaction(InternalError):
    """A command after an error that was not rolled back to a savepoint."""


class OperationalError(DatabaseError):
    """The database could not run the command as things stand (not the command's fault)."""


class TransactionRollbackError(OperationalError):
    """The database rolled the statement back because of a concurrent transaction."""


class SerializationFailure(TransactionRollbackError):
    """A row changed by a concurrent transaction since this one's snapshot (SQL state 40001)."""


class DeadlockDetected(TransactionRollbackError):
    """This transaction and another waited for each other (SQL state 40P01)."""


class LockNotAvailable(OperationalError):
    """A lock asked for without waiting was held by another transaction (SQL state 55P03)."""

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

"""Errors raised by the ORM and by add-on code, with Odoo 17's class names."""


class UserError(Exception):
    """An error caused by the user's action, shown to them as is."""

    def __init__(self, message):
        super().__init__(message)

    @property
    def name(self):
        return self.args[0]


class ValidationError(UserError):
    """A constraint refused the values."""


class AccessError(UserError):
    """The user may not do this operation on these records or fields."""


class AccessDenied(UserError):
    """Authentication failed."""

    def __init__(self, message="Access Denied"):
        super().__init__(message)


class MissingError(UserError):
    """The records were deleted or never existed."""


class RedirectWarning(Exception):
    """A warning that offers to open an action."""

    def __init__(self, message, action, button_text, additional_context=None):
        super().__init__(message, action, button_text, additional_context)


class CacheMiss(KeyError):
    """A value is not in the transaction cache."""

"""Odoo's test classes: ``TransactionCase`` and the ``tagged`` decorator."""

from . import common
from .common import (
    BaseCase,
    Form,
    SingleTransactionCase,
    TransactionCase,
    new_test_user,
    tagged,
    users,
)

__all__ = [
    "BaseCase",
    "Form",
    "SingleTransactionCase",
    "TransactionCase",
    "common",
    "new_test_user",
    "tagged",
    "users",
]

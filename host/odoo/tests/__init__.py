"""Odoo's test classes: ``TransactionCase``, ``HttpCase`` and the ``tagged`` decorator."""

from . import common
from .common import (
    BaseCase,
    Form,
    HttpCase,
    SingleTransactionCase,
    TransactionCase,
    new_test_user,
    tagged,
    users,
)

__all__ = [
    "BaseCase",
    "Form",
    "HttpCase",
    "SingleTransactionCase",
    "TransactionCase",
    "common",
    "new_test_user",
    "tagged",
    "users",
]

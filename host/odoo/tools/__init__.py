"""Helpers of the ORM and of add-on code: configuration, floats, dates, logging."""

from . import config as _config_module
from .config import config
from .float_utils import float_compare, float_is_zero, float_repr, float_round
from .misc import (
    DEFAULT_SERVER_DATE_FORMAT,
    DEFAULT_SERVER_DATETIME_FORMAT,
    DEFAULT_SERVER_TIME_FORMAT,
    OrderedSet,
    format_date,
    frozendict,
    groupby,
    html_escape,
    mute_logger,
    ormcache,
    split_every,
    str2bool,
    unique,
)
from .sql import escape_psql
from .translate import _, _lt

__all__ = [
    "DEFAULT_SERVER_DATETIME_FORMAT",
    "DEFAULT_SERVER_DATE_FORMAT",
    "DEFAULT_SERVER_TIME_FORMAT",
    "OrderedSet",
    "_",
    "_config_module",
    "_lt",
    "config",
    "escape_psql",
    "float_compare",
    "float_is_zero",
    "float_repr",
    "float_round",
    "format_date",
    "frozendict",
    "groupby",
    "html_escape",
    "mute_logger",
    "ormcache",
    "split_every",
    "str2bool",
    "unique",
]

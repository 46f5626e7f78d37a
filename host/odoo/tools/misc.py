"""Small helpers that add-on code imports from ``odoo.tools``."""

import contextlib
import functools
import html
import itertools
import logging

DEFAULT_SERVER_DATE_FORMAT = "%Y-%m-%d"
DEFAULT_SERVER_TIME_FORMAT = "%H:%M:%S"
DEFAULT_SERVER_DATETIME_FORMAT = "%s %s" % (DEFAULT_SERVER_DATE_FORMAT, DEFAULT_SERVER_TIME_FORMAT)


class frozendict(dict):
    """A dict that refuses changes, used for contexts."""

    def _refuse(self, *args, **kwargs):
        raise NotImplementedError("'frozendict' object is immutable")

    __setitem__ = __delitem__ = clear = pop = popitem = setdefault = update = _refuse

    def __hash__(self):
        return hash(frozenset((key, _freeze(value)) for key, value in self.items()))


def _freeze(value):
    if isinstance(value, dict):
        return frozenset((key, _freeze(val)) for key, val in value.items())
    if isinstance(value, (list, set, tuple)):
        return tuple(_freeze(val) for val in value)
    return value


class OrderedSet(dict):
    """A set that keeps insertion order."""

    def __init__(self, elems=()):
        super().__init__((elem, None) for elem in elems)

    def add(self, elem):
        self[elem] = None

    def update(self, elems):
        for elem in elems:
            self[elem] = None

    def discard(self, elem):
        self.pop(elem, None)


def unique(iterable):
    seen = set()
    for item in iterable:
        if item not in seen:
            seen.add(item)
            yield item


def split_every(n, iterable, piece_maker=tuple):
    iterator = iter(iterable)
    piece = piece_maker(itertools.islice(iterator, n))
    while piece:
        yield piece
        piece = piece_maker(itertools.islice(iterator, n))


def groupby(iterable, key=None):
    groups = {}
    for elem in iterable:
        groups.setdefault(key(elem) if key else elem, []).append(elem)
    return groups.items()


def str2bool(text, default=None):
    text = str(text).lower()
    if text in ("y", "yes", "1", "true", "t", "on"):
        return True
    if text in ("n", "no", "0", "false", "f", "off"):
        return False
    return default


def html_escape(text):
    return html.escape(str(text or ""))


def format_date(env, value, lang_code=False, date_format=False):
    if not value:
        return ""
    return value.strftime(date_format or "%m/%d/%Y")


@contextlib.contextmanager
def _muted(names):
    loggers = [logging.getLogger(name) for name in names]
    saved = [logger.disabled for logger in loggers]
    for logger in loggers:
        logger.disabled = True
    try:
        yield
    finally:
        for logger, was in zip(loggers, saved, strict=True):
            logger.disabled = was


class mute_logger:
    """Silence the named loggers, as a context manager or a decorator."""

    def __init__(self, *names):
        self.names = names or ("",)
        self._stack = []

    def __enter__(self):
        manager = _muted(self.names)
        manager.__enter__()
        self._stack.append(manager)

    def __exit__(self, *exc):
        self._stack.pop().__exit__(*exc)
        return False

    def __call__(self, func):
        @functools.wraps(func)
        def wrapper(*args, **kwargs):
            with _muted(self.names):
                return func(*args, **kwargs)

        return wrapper


def ormcache(*args, **kwargs):
    """Decorator kept for compatibility: the in-memory ORM does not need the method cache."""

    def decorate(method):
        return method

    return decorate

"""Test classes for add-ons, run by pytest here and by ``--test-enable`` in Odoo.

A test class defined under ``odoo.addons.<name>.tests`` runs on the registry
of ``<name>`` with its depends installed. The registry is built once per set
of add-ons and reused: ``setUpClass`` opens a savepoint that is rolled back
after the class, and every test runs in its own savepoint, rolled back after
the test, so tests see each other's data never.
"""

import contextlib
import functools
import logging
import unittest
from unittest import mock
from urllib.parse import urlsplit

import requests

from .. import api
from ..exceptions import AccessError
from ..modules.registry import Registry

DEFAULT_TAGS = frozenset(["standard", "at_install"])
LOCAL_HOSTS = frozenset(["127.0.0.1", "localhost", "::1"])
_logger = logging.getLogger(__name__)
_send = requests.Session.send


class BlockedRequest(requests.exceptions.ConnectionError):
    """An HTTP request to another host than this machine, refused during tests."""


def _local_only_send(session, request, **kwargs):
    url = urlsplit(request.url)
    if url.scheme == "file" or url.hostname in LOCAL_HOSTS:
        return _send(session, request, **kwargs)
    _logger.info("Blocking un-mocked external HTTP request %s %s", request.method, request.url)
    raise BlockedRequest("External requests verboten (was %s %s)" % (request.method, request.url))


def tagged(*tags):
    """Set the test tags of a class: "-tag" removes a default one."""

    def decorate(cls):
        current = set(getattr(cls, "test_tags", DEFAULT_TAGS))
        for tag in tags:
            if tag.startswith("-"):
                current.discard(tag[1:])
            else:
                current.add(tag)
        cls.test_tags = frozenset(current)
        cls.test_module = (
            cls.__module__.split(".")[2] if cls.__module__.startswith("odoo.addons.") else None
        )
        return cls

    return decorate


def addon_of(module_name):
    parts = module_name.split(".")
    return parts[2] if len(parts) > 2 and parts[:2] == ["odoo", "addons"] else None


def registry_for(modules):
    """The shared test registry with ``modules`` installed, built on first use."""
    modules = sorted(set(modules))
    db_name = "test_" + "+".join(modules)
    existing = Registry.registries.get(db_name)
    if existing is not None:
        return existing
    return Registry.new(db_name, modules=modules)


class BaseCase(unittest.TestCase):
    """Assertions of Odoo's test cases."""

    test_tags = DEFAULT_TAGS
    registry_modules = None

    @classmethod
    def setUpClass(cls):
        super().setUpClass()
        # as in Odoo, tests may reach this machine only
        patcher = mock.patch.object(requests.Session, "send", _local_only_send)
        patcher.start()
        cls.addClassCleanup(patcher.stop)

    @classmethod
    def _test_registry(cls):
        modules = cls.registry_modules or [addon_of(cls.__module__) or "base"]
        return registry_for(modules)

    def assertRaises(self, exception, func=None, *args, **kwargs):
        """One exception class (not a tuple); the block runs in a savepoint."""
        if isinstance(exception, tuple):
            raise TypeError(
                "assertRaises takes a single exception class in Odoo 17, not %r" % (exception,)
            )
        if func is None:
            return self._assert_raises(exception, kwargs.pop("msg", None))
        with self._assert_raises(exception):
            func(*args, **kwargs)
        return None

    @contextlib.contextmanager
    def _assert_raises(self, exception, msg=None):
        """The expected exception rolls back the savepoint the block runs in, as in Odoo 17."""
        with contextlib.ExitStack() as init:
            if hasattr(self, "env"):
                init.enter_context(self.env.cr.savepoint())
                if issubclass(exception, AccessError):
                    # values already in the cache would be read without any check
                    self.env.invalidate_all()
            with contextlib.ExitStack() as inner:
                context = inner.enter_context(super().assertRaises(exception, msg=msg))
                # the savepoint exits first, so it sees (and rolls back on) the exception
                inner.push(init.pop_all())
                yield context

    def patch(self, obj, key, value):
        """Replace ``obj.key`` by ``value`` for the duration of the test."""
        patcher = mock.patch.object(obj, key, value)
        patcher.start()
        self.addCleanup(patcher.stop)

    @classmethod
    def classPatch(cls, obj, key, value):
        patcher = mock.patch.object(obj, key, value)
        patcher.start()
        cls.addClassCleanup(patcher.stop)

    def startPatcher(self, patcher):
        mocked = patcher.start()
        self.addCleanup(patcher.stop)
        return mocked

    def assertRecordValues(self, records, expected_values):
        self.assertEqual(len(records), len(expected_values), "Wrong number of records to compare")
        for record, expected in zip(records, expected_values, strict=True):
            for name, value in expected.items():
                actual = record[name]
                if hasattr(actual, "_ids"):
                    actual = actual.ids if actual._fields[name].type != "many2one" else actual.id
                    actual = actual if not isinstance(value, list) else list(actual)
                self.assertEqual(actual, value, "%s.%s" % (record, name))

    def assertItemsEqual(self, first, second, msg=None):
        self.assertCountEqual(first, second, msg)


class TransactionCase(BaseCase):
    """Each test runs in a savepoint of the class's transaction and is rolled back."""

    @classmethod
    def setUpClass(cls):
        super().setUpClass()
        cls.registry = cls._test_registry()
        cls.cr = cls.registry.cursor()
        cls._class_mark = cls.registry.begin_savepoint()
        cls.addClassCleanup(cls.registry.rollback_savepoint, cls._class_mark)
        cls.env = api.Environment(cls.cr, api.SUPERUSER_ID, {})
        cls.uid = api.SUPERUSER_ID

    def setUp(self):
        super().setUp()
        mark = self.registry.begin_savepoint()
        self.addCleanup(self.registry.rollback_savepoint, mark)
        self.env = self.env(user=self.uid)
        self.env.invalidate_all()


class SingleTransactionCase(TransactionCase):
    """All tests of the class share one transaction, rolled back after the last."""

    def setUp(self):
        unittest.TestCase.setUp(self)


class HttpCase(TransactionCase):
    """Odoo's browser test case. The stand-in runs no HTTP server and no browser,
    so its tests are skipped here; they run in a real Odoo."""

    @classmethod
    def setUpClass(cls):
        raise unittest.SkipTest(
            "browser tests need a real Odoo server and Chromium: "
            "run them with ODOO_SRC=/path/to/odoo17 ./dev test"
        )


def new_test_user(env, login="", groups="base.group_user", context=None, **kwargs):
    """A user with the given groups (comma-separated XML ids)."""
    group_ids = [env.ref(name.strip()).id for name in groups.split(",") if name.strip()]
    values = {"login": login, "name": kwargs.pop("name", login), "groups_id": [(6, 0, group_ids)]}
    values.setdefault("email", "%s@example.com" % login)
    values.update(kwargs)
    return env["res.users"].with_context(no_reset_password=True, **(context or {})).create(values)


def users(*logins):
    """Run the decorated test once per login, as that user."""

    def decorate(func):
        @functools.wraps(func)
        def wrapper(self, *args, **kwargs):
            original = self.uid
            try:
                for login in logins:
                    user = self.env["res.users"].sudo().search([("login", "=", login)])
                    self.uid = user.id
                    self.env = self.env(user=self.uid)
                    func(self, *args, **kwargs)
            finally:
                self.uid = original
                self.env = self.env(user=original)

        return wrapper

    return decorate


class Form:
    """Placeholder kept so that imports of ``odoo.tests.Form`` work; forms are not emulated."""

    def __init__(self, record, view=None):
        raise NotImplementedError("odoo.tests.Form is not supported by the in-memory registry")


__all__ = [
    "AccessError",
    "BlockedRequest",
    "BaseCase",
    "Form",
    "SingleTransactionCase",
    "TransactionCase",
    "new_test_user",
    "tagged",
    "users",
]
